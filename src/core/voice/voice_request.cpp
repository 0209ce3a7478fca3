/*
 * Turns a finished recording and the values taken with it into the ordered parts of one multipart
 * form. The WAV bytes are moved into the file part, and each remaining value becomes a small named
 * text part behind it. JSON values pass a type check on the way, so a field of the wrong kind goes
 * out as an empty list or object.
 */
#include "voice/voice_request.h"

#include "base/json_file.h"
#include "manager/sites.h"

namespace qv::voice {

namespace {

api::MimePart text_part(const char* name, std::string value) {
    api::MimePart part;
    part.name = name;
    part.data = std::move(value);
    return part;
}

// A stray invalid byte in a seller's text must not lose the note: it is
// replaced rather than failing the upload.
std::string json_list(const Record& value) { return compact_json_text(value.is_array() ? value : Record::array()); }

}  // namespace

std::vector<api::MimePart> voice_note_parts(std::string wav, const VoiceNoteFields& f) {
    api::MimePart audio;
    audio.name = "audio";
    audio.filename = "recording.wav";
    audio.content_type = "audio/wav";
    audio.data = std::move(wav);

    std::vector<api::MimePart> parts;
    // One file part and ten text parts, so the vector does not reallocate while it is filled.
    parts.reserve(11);
    parts.push_back(std::move(audio));
    parts.push_back(text_part("language", kSpokenLanguage));
    parts.push_back(text_part("target_site", manager::site_or_nl(f.target_site).toStdString()));
    parts.push_back(text_part("target_language", f.target_language.toStdString()));
    parts.push_back(text_part("title_hint", f.title_hint.toStdString()));
    parts.push_back(text_part("category_id", f.category_id.toStdString()));
    parts.push_back(text_part("category_name", f.category_name.toStdString()));
    parts.push_back(text_part("item_specifics_schema", json_list(f.item_specifics_schema)));
    parts.push_back(text_part("condition_options", json_list(f.condition_options)));
    // The object counterpart of json_list: anything that is not an object is sent as {}.
    parts.push_back(text_part("current_values", compact_json_text(f.current_values.is_object() ? f.current_values : Record::object())));
    parts.push_back(text_part("user_instruction", f.user_instruction.toStdString()));
    return parts;
}

}  // namespace qv::voice
