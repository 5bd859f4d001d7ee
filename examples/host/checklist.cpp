#include "checklist.hpp"

namespace zo::demo {

Checklist::Item Checklist::expect(const std::string &label, int wanted) {
    Entry entry;
    entry.label = label;
    entry.wanted = wanted;
    entries_.push_back(entry);
    return entries_.size() - 1;
}

void Checklist::count(Item item, const std::string &note) {
    Entry &entry = entries_.at(item);
    ++entry.got;
    if (!note.empty()) {
        entry.note = note;
    }
}

void Checklist::fail(Item item, const std::string &why) {
    Entry &entry = entries_.at(item);
    if (entry.failure.empty()) {
        entry.failure = why;
    }
}

bool Checklist::met(Item item) const {
    const Entry &entry = entries_.at(item);
    return entry.failure.empty() && entry.got >= entry.wanted;
}

bool Checklist::complete() const {
    for (Item item = 0; item < entries_.size(); ++item) {
        if (!met(item)) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> Checklist::lines() const {
    std::vector<std::string> out;
    for (Item item = 0; item < entries_.size(); ++item) {
        const Entry &entry = entries_[item];
        std::string line = (met(item) ? "  \u2713 " : "  \u2717 ") + entry.label;
        if (entry.wanted > 1 || (!met(item) && entry.got < entry.wanted)) {
            line += " (" + std::to_string(entry.got) + " of " + std::to_string(entry.wanted) + ")";
        }
        if (!entry.note.empty()) {
            line += ": " + entry.note;
        }
        if (!entry.failure.empty()) {
            line += " \u2014 " + entry.failure;
        }
        out.push_back(line);
    }
    return out;
}

}  // namespace zo::demo
