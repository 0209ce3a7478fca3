#include "ai/note_values.h"

#include <algorithm>

namespace qv::ai {

namespace {

bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The mark of the value right after a word, and of the value right before it.
quint16 mark_of_next(TakeBackWord::Kind kind) { return kind == TakeBackWord::Correction ? kAfterCorrection : kAfterApology; }
// A slip's word after a value says it is the one meant, as a correction's does ("25 bedoel ik").
quint16 mark_of_previous(TakeBackWord::Kind kind) { return kind == TakeBackWord::Apology ? kApologyAfter : kCorrectedAfter; }

// True when a value takes part in the take-back rule: one the reader reads;
// one only named counts where words beside a value of the field correct it
// or take it back (then every value the note gives the field counts).
bool counts(const NoteValue& v, bool words_beside) {
    return !v.value.isEmpty() && (!(v.marks & kPlaceOnly) || (v.marks & kNamed) || words_beside);
}

}  // namespace

void mark_take_backs(const std::vector<FieldValues*>& fields, const std::vector<TakeBackWord>& words) {
    for (const TakeBackWord& w : words) {
        bool after = false;
        if (w.next_at >= 0)
            for (FieldValues* f : fields)
                for (NoteValue& v : *f)
                    if (v.at == w.next_at) {
                        v.marks |= mark_of_next(w.kind);
                        after = true;
                    }
        if (after || !w.closes || w.previous_from < 0) continue;
        // The last value before it, of whichever field.
        qsizetype last = -1;
        for (const FieldValues* f : fields)
            for (const NoteValue& v : *f)
                if (v.at >= w.previous_from && v.at < w.at) last = std::max(last, v.at);
        if (last < 0) continue;
        for (FieldValues* f : fields)
            for (NoteValue& v : *f)
                if (v.at == last) v.marks |= mark_of_previous(w.kind);
    }
}

FieldVerdict decide_field(const FieldValues& values) {
    FieldVerdict out;
    // The values that count, in the note's order (those without a place first).
    const bool words =
        std::any_of(values.begin(), values.end(), [](const NoteValue& v) { return v.marks & (kWordsBefore | kWordsAfter); });
    std::vector<const NoteValue*> given;
    for (const NoteValue& v : values)
        if (counts(v, words)) given.push_back(&v);
    std::stable_sort(given.begin(), given.end(), [](const NoteValue* a, const NoteValue* b) { return a->at < b->at; });
    // Distinct values, each with the marks of all its readings.
    struct Distinct {
        QString value;
        Tier tier = Tier::None;  // the surest reading that is not unsure
        quint16 marks = 0;
        bool sure = false;
    };
    std::vector<Distinct> distinct;
    bool again = false, taken_back = false;  // words or the reader give the field again; a value is taken back
    int named = 0;                           // distinct values a word of the field names
    for (const NoteValue* v : given) {
        auto it = std::find_if(distinct.begin(), distinct.end(), [&](const Distinct& d) { return same(d.value, v->value); });
        if (it == distinct.end()) {
            distinct.push_back({v->value});
            it = distinct.end() - 1;
        } else if (it + 1 != distinct.end()) {
            // The value given again after another: it is the later one.
            Distinct moved = *it;
            distinct.erase(it);
            distinct.push_back(moved);
            it = distinct.end() - 1;
        }
        if ((v->marks & kNamed) && !(it->marks & kNamed)) ++named;
        it->marks |= v->marks;
        if (v->tier >= Tier::Direct && !(v->marks & (kUnsure | kTakenBack | kPlaceOnly))) {
            it->sure = true;
            it->tier = std::max(it->tier, v->tier);
        }
        again = again || (v->marks & (kWordsBefore | kWordsAfter | kGivenTwice));
        taken_back = taken_back || (v->marks & kTakenBack);
    }
    out.taken_back = taken_back || (distinct.size() >= 2 && again) || named >= 2;
    if (!out.taken_back) {
        // What the reader makes of the note, which its list opens with.
        if (!values.empty() && !(values.front().marks & kPlaceOnly) && !values.front().value.isEmpty()) {
            const NoteValue& first = values.front();
            if (first.tier >= Tier::Direct && !(first.marks & (kUnsure | kTakenBack))) {
                out.ticked = first.value;
                out.tier = first.tier;
            } else {
                out.suggested = first.value;
            }
        }
        return out;
    }
    // A correction made in place: "maat 42, nee 43", "Color black, I mean blue".
    if (distinct.size() == 2) {
        const Distinct& later = distinct.back();
        const bool in_place =
            (later.marks & kAfterCorrection) && !(later.marks & (kAfterApology | kApologyAfter | kUnknown)) && later.sure;
        if (in_place) {
            out.ticked = later.value;
            out.tier = later.tier;
        }
    }
    for (auto it = distinct.rbegin(); it != distinct.rend() && out.ticked.isEmpty(); ++it)
        if (!(it->marks & kTakenBack)) {
            out.suggested = it->value;
            break;
        }
    for (const Distinct& d : distinct)
        if (!same(d.value, out.ticked)) out.doubted << d.value;
    return out;
}

}  // namespace qv::ai
