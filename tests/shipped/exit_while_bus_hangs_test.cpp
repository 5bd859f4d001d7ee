// The process ends at once while the system bus hangs: a bus daemon that accepts connections
// and never answers holds Avahi's loop thread or the BlueZ bus thread inside its connecting
// (and the other behind libdbus's lock for connecting), and the library, closed as the engine
// closes it at quit, must neither wait for them nor leave them to return into unmapped code.
// Each case runs the library in a child process of its own, since its loops are the process's;
// the test plays the frozen daemon.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "godot_cpp/variant/string.hpp"
#include "zo/host/engine.hpp"

namespace zo {
namespace {

// Runs in the child: everything that talks to the bus, then the engine's quit, then the end of
// the process. The exit code says what went wrong.
[[noreturn]] void playGameThatQuits(const std::string &bus, bool bleFirst, int connected) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);
    auto *engine = new host::Engine;  // the engine's own end is not under test
    if (!engine->load_library(ZO_SHIPPED_LIBRARY)) {
        std::_Exit(10);
    }
    host::Object bonjour = engine->instantiate("ZoBonjour");
    host::Object ble = engine->instantiate("ZoBle");
    if (bleFirst) {
        engine->call(ble, "request_permission");
    }
    engine->call(bonjour, "start_browse", {godot::String("_http._tcp")});
    engine->call(ble, "request_permission");
    // Until the daemon has the first connection: its thread waits on the daemon from then on.
    char accepted = 0;
    if (read(connected, &accepted, 1) != 1) {
        std::_Exit(11);
    }
    bonjour.unref();
    ble.unref();
    engine->flush();
    engine->unload();
    void *library = dlopen(ZO_SHIPPED_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) {
        std::_Exit(12);
    }
    // The host's reference and this one: the engine closes the library at quit.
    dlclose(library);
    dlclose(library);
    if (dlopen(ZO_SHIPPED_LIBRARY, RTLD_NOW | RTLD_NOLOAD) == nullptr) {
        std::_Exit(13);  // unmapped, with its threads still inside it
    }
    std::exit(0);  // the statics' end, where the loops stop
}

TEST(ThreadsShippedExit, QuitsAtOnceWhileTheBusDaemonHangs) {
    if (std::string(ZO_SHIPPED_BLUETOOTH) != "zo_bluetooth_bluez" ||
        std::string(ZO_SHIPPED_DNSSD) != "zo_dnssd_avahi") {
        GTEST_SKIP() << "the library links " << ZO_SHIPPED_BLUETOOTH << " and " << ZO_SHIPPED_DNSSD;
    }
    char folder[] = "/tmp/zo-hung-bus-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/system_bus_socket";
    const int daemon = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(daemon, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(daemon, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(daemon, 8), 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    std::vector<int> connections;

    for (const bool bleFirst : {true, false}) {
        SCOPED_TRACE(bleFirst ? "BlueZ connects first" : "Avahi connects first");
        const pid_t game = fork();
        ASSERT_GE(game, 0);
        if (game == 0) {
            close(pipeEnds[1]);
            playGameThatQuits("unix:path=" + path, bleFirst, pipeEnds[0]);
        }
        // The frozen daemon: it takes the connection and never reads from it. A library that
        // waits for its threads at the end keeps the child here until libdbus gives up, and
        // the test's time limit fails the test first.
        connections.push_back(accept(daemon, nullptr, nullptr));
        ASSERT_GE(connections.back(), 0);
        ASSERT_EQ(write(pipeEnds[1], "c", 1), 1);
        int status = 0;
        ASSERT_EQ(waitpid(game, &status, 0), game);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    for (int connection : connections) {
        close(connection);
    }
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    close(daemon);
    unlink(path.c_str());
    rmdir(folder);
}

}  // namespace
}  // namespace zo
