#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The signals a run must see, each counted as it arrives; the summary and the exit status come
// from it. Used on the engine's main thread only.
namespace zo::demo {

class Checklist {
public:
    using Item = std::size_t;

    // An expectation met once `wanted` signals have counted for it.
    Item expect(const std::string &label, int wanted = 1);
    // One more signal for the item; a non-empty note replaces the note shown beside it.
    void count(Item item, const std::string &note = "");
    // The item fails whatever else arrives, and says why.
    void fail(Item item, const std::string &why);

    bool met(Item item) const;
    // Every item met and none failed.
    bool complete() const;
    // "✓ label  note" or "✗ label  got 1 of 3: why", in the order the items were added.
    std::vector<std::string> lines() const;

private:
    struct Entry {
        std::string label;
        int wanted = 1;
        int got = 0;
        std::string note;
        std::string failure;
    };
    std::vector<Entry> entries_;
};

}  // namespace zo::demo
