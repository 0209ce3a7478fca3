#pragma once
// Reading a JSON text from outside the process as parse_outside_json does
// (refused when nested too deep, long integers kept as text), with a say at
// each value on the way, for readers that need part of a text only or must
// not hold more than a limit: a value may be left out (read past, never
// built) or the reading stopped.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_file.h"

namespace qv {

enum class JsonTake { Keep, Skip, Stop };

// `Hooks` decides, with its two members:
//   JsonTake on_key(int depth, const std::string& key)  a member of an object,
//                                                       decided before its value
//   JsonTake on_entry(int depth)                        an entry of a list
// `depth` counts the containers open around the value: 1 for a member of
// the text's own object or an entry of its own list. The values kept go to a
// JsonBuilder.
template <class Hooks>
class HookedReader {
public:
    HookedReader(Record& out, Hooks& hooks) : m_builder(out), m_hooks(hooks) {}
    const std::string& error() const { return m_builder.error(); }

    bool null() { return scalar([&] { return m_builder.null(); }); }
    bool boolean(bool v) { return scalar([&] { return m_builder.boolean(v); }); }
    bool number_integer(Record::number_integer_t v) { return scalar([&] { return m_builder.number_integer(v); }); }
    bool number_unsigned(Record::number_unsigned_t v) { return scalar([&] { return m_builder.number_unsigned(v); }); }
    bool number_float(Record::number_float_t v, const Record::string_t& s) {
        return scalar([&] { return m_builder.number_float(v, s); });
    }
    bool string(Record::string_t& v) { return scalar([&] { return m_builder.string(v); }); }
    bool binary(Record::binary_t& v) { return scalar([&] { return m_builder.binary(v); }); }
    bool start_object(std::size_t n) { return open(true, [&] { return m_builder.start_object(n); }); }
    bool start_array(std::size_t n) { return open(false, [&] { return m_builder.start_array(n); }); }
    bool end_object() { return close([&] { return m_builder.end_object(); }); }
    bool end_array() { return close([&] { return m_builder.end_array(); }); }
    bool key(Record::string_t& k) {
        if (m_skipped_depth > 0) return true;
        const JsonTake take = m_hooks.on_key(static_cast<int>(m_lists.size()), k);
        if (take == JsonTake::Stop) return false;
        m_skip_next = take == JsonTake::Skip;
        return m_skip_next || m_builder.key(k);
    }
    bool parse_error(std::size_t at, const std::string& token, const nlohmann::detail::exception& e) {
        return m_builder.parse_error(at, token, e);
    }

private:
    // Whether the value beginning now is kept, left out or the end.
    JsonTake begin() {
        if (m_skip_next) {
            m_skip_next = false;
            return JsonTake::Skip;
        }
        if (m_lists.empty() || !m_lists.back()) return JsonTake::Keep;
        return m_hooks.on_entry(static_cast<int>(m_lists.size()));
    }
    template <class Forward>
    bool scalar(Forward forward) {
        if (m_skipped_depth > 0) return true;
        const JsonTake take = begin();
        if (take == JsonTake::Stop) return false;
        return take == JsonTake::Skip || forward();
    }
    template <class Forward>
    bool open(bool object, Forward forward) {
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
        m_lists.push_back(!object);
        return forward();
    }
    template <class Forward>
    bool close(Forward forward) {
        if (m_skipped_depth > 0) {
            --m_skipped_depth;
            return true;
        }
        m_lists.pop_back();
        return forward();
    }

    JsonBuilder m_builder;
    Hooks& m_hooks;
    std::vector<bool> m_lists;  // per open container: whether it is a list
    bool m_skip_next = false;   // the member whose key was just read is left out
    int m_skipped_depth = 0;    // inside a value left out: the containers open in it
};

// parse_outside_json with hooks: refused (discarded, and why in `refusal`)
// when nested deeper than `limit`, when it is not JSON, or when a hook stopped
// the reading (then `refusal` gives no reason; the hooks know it).
template <class Hooks>
Record parse_outside_json_with(std::string_view text, int limit, Hooks& hooks, JsonRefusal* refusal = nullptr) {
    if (json_nesting_exceeds(text, limit)) {
        if (refusal) *refusal = {true, nesting_refusal(limit)};
        return Record(Record::value_t::discarded);
    }
    Record out;
    HookedReader<Hooks> reader(out, hooks);
    if (!Record::sax_parse(text.data(), text.data() + text.size(), &reader)) {
        if (refusal) *refusal = {false, reader.error()};
        return Record(Record::value_t::discarded);
    }
    if (refusal) *refusal = {};
    return out;
}

}  // namespace qv
