#pragma once
// Reading a JSON text into a record: the same record Record::parse makes, at
// about half its cost, with a say at each value on the way for readers that
// need part of a text only, or must not hold more than a limit: a value may be
// left out (read past, never built) or the reading stopped.
//
// The cost saved: the library's own reader grows each object member by
// member, and an ordered object copies every value it holds (deeply) each
// time it grows; here an object's members are gathered first and moved into
// an object of the right size once.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/record.h"

namespace qv {

enum class JsonTake { Keep, Skip, Stop };

// Takes every value.
struct KeepAllJson {
    JsonTake on_key(int, const std::string&) const { return JsonTake::Keep; }
    JsonTake on_entry(int) const { return JsonTake::Keep; }
};

// `Hooks` decides, with its two members:
//   JsonTake on_key(int depth, const std::string& key)  a member of an object,
//                                                       decided before its value
//   JsonTake on_entry(int depth)                        an entry of a list
// `depth` counts the containers open around the value: 1 for a member of
// the text's own object or an entry of its own list.
template <class Hooks>
class HookedReader {
public:
    // Reads `text` into `out`; false (and `out` discarded) when it is not JSON
    // or a hook stopped the reading.
    static bool read(const std::string& text, Record& out, Hooks& hooks) {
        return read(text.data(), text.data() + text.size(), out, hooks);
    }
    static bool read(const char* first, const char* last, Record& out, Hooks& hooks) {
        HookedReader reader(hooks);
        if (!Record::sax_parse(first, last, &reader) || !reader.m_stack.empty()) {
            out = Record(Record::value_t::discarded);
            return false;
        }
        out = std::move(reader.m_root);
        return true;
    }

    bool null() { return scalar([] { return Record(); }); }
    bool boolean(bool v) { return scalar([v] { return Record(v); }); }
    bool number_integer(Record::number_integer_t v) { return scalar([v] { return Record(v); }); }
    bool number_unsigned(Record::number_unsigned_t v) { return scalar([v] { return Record(v); }); }
    bool number_float(Record::number_float_t v, const Record::string_t&) { return scalar([v] { return Record(v); }); }
    bool string(Record::string_t& v) { return scalar([&v] { return Record(std::move(v)); }); }
    bool binary(Record::binary_t& v) { return scalar([&v] { return Record::binary(std::move(v)); }); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() {
        if (m_skipped_depth > 0) return leave_skipped();
        Frame f = std::move(m_stack.back());
        m_stack.pop_back();
        Record obj = Record::object();
        auto& members = obj.get_ref<Record::object_t&>();
        members.reserve(f.members.size());
        for (auto& [key, value] : f.members) {
            // A key given twice keeps its first place and its last value, as Record::parse does.
            bool again = false;
            for (auto& m : members) {
                if (m.first == key) {
                    m.second = std::move(value);
                    again = true;
                    break;
                }
            }
            if (!again) members.emplace_back(std::move(key), std::move(value));
        }
        put(std::move(obj));
        return true;
    }
    bool end_array() {
        if (m_skipped_depth > 0) return leave_skipped();
        Record list = std::move(m_stack.back().list);
        m_stack.pop_back();
        put(std::move(list));
        return true;
    }
    bool key(Record::string_t& k) {
        if (m_skipped_depth > 0) return true;
        const JsonTake take = m_hooks.on_key(static_cast<int>(m_stack.size()), k);
        if (take == JsonTake::Stop) return false;
        m_skip_next = take == JsonTake::Skip;
        m_stack.back().key = std::move(k);
        return true;
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&) {
        return false;
    }

private:
    struct Frame {
        bool object = false;
        Record list;                                         // a list's entries
        std::vector<std::pair<std::string, Record>> members;  // an object's members, in order
        std::string key;                                     // the member being read
    };

    explicit HookedReader(Hooks& hooks) : m_hooks(hooks) {}

    // Whether the value beginning now is kept, left out or the end.
    JsonTake begin() {
        if (m_skip_next) {
            m_skip_next = false;
            return JsonTake::Skip;
        }
        if (m_stack.empty() || m_stack.back().object) return JsonTake::Keep;
        return m_hooks.on_entry(static_cast<int>(m_stack.size()));
    }
    template <class Make>
    bool scalar(Make make) {
        if (m_skipped_depth > 0) return true;
        const JsonTake take = begin();
        if (take == JsonTake::Stop) return false;
        if (take == JsonTake::Keep) put(make());
        return true;
    }
    bool open(bool object) {
        if (m_skipped_depth > 0) {
            ++m_skipped_depth;
            return true;
        }
        const JsonTake take = begin();
        if (take == JsonTake::Stop) return false;
        if (take == JsonTake::Skip) {
            m_skipped_depth = 1;
            return true;
        }
        Frame f;
        f.object = object;
        if (!object) f.list = Record::array();
        m_stack.push_back(std::move(f));
        return true;
    }
    bool leave_skipped() {
        --m_skipped_depth;
        return true;
    }
    void put(Record&& value) {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return;
        }
        Frame& f = m_stack.back();
        if (f.object) f.members.emplace_back(std::move(f.key), std::move(value));
        else f.list.template get_ref<Record::array_t&>().push_back(std::move(value));
    }

    Hooks& m_hooks;
    Record m_root;
    std::vector<Frame> m_stack;
    bool m_skip_next = false;  // the member whose key was just read is left out
    int m_skipped_depth = 0;   // inside a value being left out: the containers open in it
};

// Reads a JSON text as Record::parse(text, nullptr, false) does: a discarded
// record when it is not JSON.
inline Record read_json(const char* first, const char* last) {
    KeepAllJson all;
    Record out;
    HookedReader<KeepAllJson>::read(first, last, out, all);
    return out;
}
inline Record read_json(const std::string& text) { return read_json(text.data(), text.data() + text.size()); }

}  // namespace qv
