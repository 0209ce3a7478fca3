/*
 * Checks the multipart form that carries a recording and the item's context to the describe-item
 * path. voice_note_parts turns the WAV bytes and the fields into an ordered list of parts. Two
 * tests read that list directly, for its order, its exact text and its fallbacks. The third sends
 * it with the real HttpClient to a local server and compares what arrived, using the same awkward
 * sample data.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "server/http_client.h"
#include "support/local_http_server.h"
#include "voice/voice_request.h"
#include "voice/wav.h"

using qv::Record;
using namespace qv::voice;

namespace {

// The values are chosen to be easy to damage: a lower-case site that must come out as DE, text
// outside ASCII, a line break, and a null and empty strings that must stay in the JSON instead of
// being dropped.
VoiceNoteFields sample_fields() {
    VoiceNoteFields f;
    f.target_site = "de";
    f.target_language = "de-DE";
    f.title_hint = "Wolljacke – Größe M";
    f.category_id = "57988";
    f.category_name = "Jacken";
    f.item_specifics_schema = Record::array({Record{{"name", "Größe"}, {"importance", "required"},
                                                   {"allowed_values", Record::array({"S", "M"})}}});
    f.condition_options = Record::array({Record{{"id", "3000"}, {"label", "Gebraucht"}}});
    f.current_values = Record{{"qty", nullptr}, {"price", 12.5}, {"specifics", Record{{"C:Farbe", "Rot"}}},
                              {"condition_id", ""}, {"condition_label", ""}};
    f.user_instruction = "Guidance line\nSay the size first";
    return f;
}

// A WAV with the bytes a text-minded layer would lose: NUL, 0xFF, CR LF.
std::string binary_wav() { return wav_bytes(std::vector<int16_t>{0, -1, 0x0A0D, 0x0D0A, 255, -256}); }

}  // namespace

TEST(VoiceNoteParts, FormInTheServersFieldOrder) {
    const std::string wav = binary_wav();
    const auto parts = voice_note_parts(wav, sample_fields());

    struct Expect {
        const char* name;
        std::string data;
    };
    // The language is nl-NL although sample_fields() sets none, and it is separate from the target
    // language de-DE. The JSON is compared as text, so the keys must also keep the order in which
    // they were put in.
    const Expect expected[] = {
        {"audio", wav},
        {"language", "nl-NL"},
        {"target_site", "DE"},
        {"target_language", "de-DE"},
        {"title_hint", "Wolljacke – Größe M"},
        {"category_id", "57988"},
        {"category_name", "Jacken"},
        {"item_specifics_schema", R"([{"name":"Größe","importance":"required","allowed_values":["S","M"]}])"},
        {"condition_options", R"([{"id":"3000","label":"Gebraucht"}])"},
        {"current_values",
         R"({"qty":null,"price":12.5,"specifics":{"C:Farbe":"Rot"},"condition_id":"","condition_label":""})"},
        {"user_instruction", "Guidance line\nSay the size first"},
    };
    // Has to end the test on a mismatch, because the loop below runs to parts.size() and would
    // read past expected if there were more parts.
    ASSERT_EQ(parts.size(), std::size(expected));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(parts[i].name, expected[i].name);
        EXPECT_EQ(parts[i].data, expected[i].data);
        EXPECT_TRUE(parts[i].file_path.empty()) << "nothing is read from disk";
        // Only the audio may have a file name, since that is what marks a part of a form as an
        // uploaded file.
        if (i == 0) {
            EXPECT_EQ(parts[i].filename, "recording.wav");
            EXPECT_EQ(parts[i].content_type, "audio/wav");
        } else {
            EXPECT_TRUE(parts[i].filename.empty()) << "a text field, not a file";
        }
    }
}

TEST(VoiceNoteParts, OddValuesStillMakeAForm) {
    struct Case {
        const char* what;
        VoiceNoteFields fields;
        const char* field;
        std::string expected;
    };
    VoiceNoteFields no_site;
    VoiceNoteFields british;
    // The code is only trimmed and put in capitals: " uk " becomes UK and is not mapped to GB.
    british.target_site = " uk ";
    VoiceNoteFields odd_json;
    odd_json.item_specifics_schema = Record();                 // none built
    odd_json.condition_options = Record::object();             // not a list
    odd_json.current_values = Record::array();                 // not a map
    VoiceNoteFields broken_text;
    // The byte FF never occurs in UTF-8; the expected text has U+FFFD (EF BF BD) in its place. A
    // hex escape takes every hex digit that follows it, so the letter after \xFF must not be one
    // of a to f.
    broken_text.current_values = Record{{"specifics", Record{{"C:Merk", std::string("Lev\xFFis")}}}};
    const Case cases[] = {
        {"no site", no_site, "target_site", "NL"},
        {"site trimmed, in capitals", british, "target_site", "UK"},
        {"schema missing", odd_json, "item_specifics_schema", "[]"},
        {"options not a list", odd_json, "condition_options", "[]"},
        {"values not a map", odd_json, "current_values", "{}"},
        {"invalid UTF-8 replaced, not fatal", broken_text, "current_values",
         "{\"specifics\":{\"C:Merk\":\"Lev\xEF\xBF\xBDis\"}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<qv::api::MimePart> parts;
        // Four bytes are enough as audio here, as the form is built without a valid WAV.
        ASSERT_NO_THROW(parts = voice_note_parts("RIFF", c.fields));
        auto it = std::find_if(parts.begin(), parts.end(), [&](const auto& p) { return p.name == c.field; });
        ASSERT_NE(it, parts.end());
        EXPECT_EQ(it->data, c.expected);
    }
}

TEST(VoiceNoteParts, ArriveWholeThroughTheHttpClient) {
    qv::test::LocalHttpServer server;
    std::mutex mutex;
    httplib::Request seen;
    // The handler runs on a thread of the server, so the request is copied out under the mutex and
    // checked later by the test itself.
    server.http().Post(kDescribeItemPath, [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        seen = req;
        res.set_content(R"({"transcript":"ok"})", "application/json");
    });
    server.start();

    const std::string wav = binary_wav();
    qv::api::HttpRequest req;
    req.method = "POST";
    req.url = server.url(kDescribeItemPath);
    req.parts = voice_note_parts(wav, sample_fields());
    req.timeout_ms = 30000;
    const auto answer = [&] {
        qv::api::HttpClient client;  // its kept-alive connection closes with it, so the server can stop
        return client.send(req);
    }();
    // Comes before the first ASSERT, which may leave the test early: seen and mutex are declared
    // after server and so are destroyed before it, while the handler refers to both.
    server.stop();

    ASSERT_EQ(answer.status, 200);
    std::lock_guard lock(mutex);
    ASSERT_TRUE(seen.has_file("audio"));
    const auto audio = seen.get_file_value("audio");
    EXPECT_EQ(audio.filename, "recording.wav");
    EXPECT_EQ(audio.content_type, "audio/wav");
    EXPECT_EQ(audio.content, wav);
    // The text fields are read with get_file_value too, because httplib files them with the
    // uploads here.
    EXPECT_EQ(seen.get_file_value("language").content, "nl-NL");
    EXPECT_EQ(seen.get_file_value("title_hint").content, "Wolljacke – Größe M");
    // Parsed and compared as a Record, so the null, the number 12.5 and the nested map must all
    // arrive with their types.
    EXPECT_EQ(Record::parse(seen.get_file_value("current_values").content), sample_fields().current_values);
    EXPECT_EQ(seen.get_file_value("user_instruction").content, "Guidance line\nSay the size first");
}
