/*
 * Checks how a category tree is searched, scored, cached and fetched. Facts, a query and a title
 * go into the scorer, and the results come back as ranked categories that the tests reduce to
 * pairs of id and score, so that both the numbers and their order are compared. The cache tests
 * write real files in the settings folder and move their modification time to reach the limits of
 * age. The fetch tests run against a local server, first get a good tree into the cache and then
 * check that bad answers leave it as it was.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

#include "ai/category_tree.h"
#include "support/fixtures.h"

using namespace qv::ai;
using qv::Record;

namespace {

// The keys must stay in this order, because the cache test compares the saved file as text and
// expects id, name and full_path in turn.
Record cat(const char* id, const char* name, const char* path) {
    return {{"id", id}, {"name", name}, {"full_path", path}};
}

Record scored_fact(const char* value, int accuracy) { return {{"value", value}, {"accuracy", accuracy}}; }

// The id is looked up under "id" first and then under "categoryId", as both spellings occur in
// categories. The order of the ranking is kept, so a comparison with Scores also checks how ties
// are sorted.
std::vector<std::pair<std::string, int>> ids_and_scores(const std::vector<RankedCategory>& r) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& x : r) out.emplace_back(x.category.value("id", x.category.value("categoryId", "")), x.score);
    return out;
}

using Scores = std::vector<std::pair<std::string, int>>;

}  // namespace

TEST(TreeWords, ExpansionAndSingulars) {
    // An empty expected text means that no usable word is left.
    struct Case { const char* text; const char* expanded; };
    // A compound is replaced by its parts, while a diminutive or an English plural stays and gets
    // its short form behind it. A word that comes up twice is kept once: "Herenjas, heren JAS"
    // gives heren, jas, heren, jas and ends as "heren jas". Words of one or two letters are
    // dropped, which leaves nothing of "ab x".
    const Case cases[] = {
        {"spijkerjassen", "spijker jassen"},
        {"herenjas", "heren jas"},
        {"speldje", "speldje speld"},
        {"badges", "badges badge"},
        {"Watches", "watches watche"},
        {"?!-- ..", ""},
        {"Herenjas, heren JAS", "heren jas"},
        {"Café-stoelen", "café stoelen"},
        {"ab x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(_expand_search_text(c.text).toStdString(), c.expanded);
    }

    struct Single { const char* word; const char* singular; };
    // An empty result means that there is no separate singular to add. Only a plain final s is
    // cut, so "boxes" becomes "boxe" and not "box"; "accessories" shows the one other change, from
    // ies to y. Dutch plurals in -en are left alone here, and so is a word as short as "pins".
    const Single singles[] = {{"jas", ""},          {"glass", ""},     {"status", ""},    {"basis", ""},
                              {"regenjas", ""},     {"accessories", "accessory"}, {"badges", "badge"},
                              {"boxes", "boxe"},    {"pins", ""},      {" Jassen ", ""}, {"Spelden", ""}};
    for (const auto& s : singles) {
        SCOPED_TRACE(s.word);
        EXPECT_EQ(_singularize_token(s.word).toStdString(), s.singular);
    }
    EXPECT_EQ(_split_compound("spijkerjassen"), (QStringList{"spijker", "jassen"}));
    EXPECT_EQ(_split_compound("xxjas"), QStringList()) << "the stem must be longer than 2 characters";
    // Unlike the expansion above, the tokenizer keeps repeats, so "jas" comes back twice. It drops
    // "The", "new" and "42", cuts the 's from "Levi's" and lowers letters outside ASCII as well.
    EXPECT_EQ(_tokenize("The new Levi's jas, jas; ÉÉN Übergröße 42"),
              (QStringList{"levi", "jas", "jas", "één", "übergröße"}));
}

TEST(TreeScoring, EmptyZeroAndTies) {
    EXPECT_TRUE(score_categories(Record::array(), {{"Type", scored_fact("Jassen", 90)}}, "jassen").empty());
    const Record cats = Record::array({cat("1", "Jassen", "Kleding > Jassen"), cat("2", "Broeken", "Kleding > Broeken"),
                                       cat("3", "Jassen", "Mode > Jassen"), "not a category"});
    // One query word found in the name gives 4. The two equal scores keep the order of the input,
    // "Broeken" is left out for want of a match, and the entry that is no record is passed over
    // without an error.
    EXPECT_EQ(ids_and_scores(score_categories(cats, Record::object(), "jassen")), (Scores{{"1", 4}, {"3", 4}}));
    // The last argument limits the number of results; with a tie at the limit the earlier category
    // stays.
    EXPECT_EQ(ids_and_scores(score_categories(cats, Record::object(), "jassen", "", 1)), (Scores{{"1", 4}}));

    // A name is read on its own when the path does not end with it as words.
    const Record odd = Record::array({cat("glued", "Jassen", "Kleding > Herenjassen"), cat("elsewhere", "Jassen", "Mode"),
                                      cat("path only", "Truien", "Jassen > Truien")});
    // The word in the name counts 4 even where the path ends in something else. Found only in a
    // higher part of the path, it counts 2.
    EXPECT_EQ(ids_and_scores(score_categories(odd, Record::object(), "jassen")),
              (Scores{{"glued", 4}, {"elsewhere", 4}, {"path only", 2}}));
}

TEST(TreeScoring, GenderSignalCostsTheOtherGender) {
    Record many = Record::object();
    // Twelve facts with the same value add up to 12 x 4 = 48. The high total keeps a category in
    // the result after its penalty, so the size of the penalty can be read off.
    for (int i = 1; i <= 12; ++i) many["Type" + std::to_string(i)] = scored_fact("Jassen", 90);
    const Record cats = Record::array({cat("men", "Jassen", "Kleding > Heren > Men > Jassen"),
                                       cat("plain", "Jassen", "Kleding > Jassen")});
    // Without a gender fact the words "Heren" and "Men" in the path cost nothing.
    EXPECT_EQ(ids_and_scores(score_categories(cats, many)), (Scores{{"men", 48}, {"plain", 48}}));

    Record women = many;
    women["Department"] = scored_fact("Women", 90);
    // The path with two male words falls from 48 to 8, a loss of 40, and so drops behind the plain
    // one.
    EXPECT_EQ(ids_and_scores(score_categories(cats, women)), (Scores{{"plain", 48}, {"men", 8}}));

    // "men" inside "Department" gives the male signal when the value names no gender.
    Record kids = many;
    kids["Department"] = scored_fact("Kids", 90);
    const Record dames = Record::array({cat("dames", "Jassen", "Kleding > Dames > Jassen"), cat("plain", "Jassen", "Jassen")});
    // The path with one female word loses 20: 48 - 20 = 28.
    EXPECT_EQ(ids_and_scores(score_categories(dames, kids)), (Scores{{"plain", 48}, {"dames", 28}}));

    // A compound keeps its gender hidden: "Herenjassen" is one word.
    const Record style = {{"Department", scored_fact("Women", 90)}, {"Style", scored_fact("Vintage", 90)}};
    const Record vintage = Record::array({cat("heren", "Heren", "Vintage > Heren"),
                                          cat("herenjassen", "Herenjassen", "Vintage > Herenjassen")});
    // "Vintage" in the path is worth 2 to both categories. That is too little to carry the
    // penalty, so "heren" disappears from the result, while "herenjassen" keeps its 2.
    EXPECT_EQ(ids_and_scores(score_categories(vintage, style)), (Scores{{"herenjassen", 2}}));
}

TEST(TreeScoring, BadgesOfCarBrandsAreBoosted) {
    const Record cats = Record::array({cat("badge", "Badge", "Verzameling > Badge")});
    // The query word "speldje" reaches a category named "Badge" although they share no letters in
    // a row that would match. The brand fact is the only difference from the call below, where the
    // same query finds nothing.
    EXPECT_EQ(ids_and_scores(score_categories(cats, {{"Merk", scored_fact("Ford", 85)}}, "speldje")),
              (Scores{{"badge", 2}}))
        << "badge 2x4 + verzameling 4 - 10 for the unmatched anchors";
    EXPECT_TRUE(score_categories(cats, Record::object(), "speldje").empty()) << "a plain badge boost is too weak";
}

TEST(TreeScoring, CodeLikeTitlesGiveNoTitleWords) {
    const Record cats = Record::array({cat("1", "AB12", "Codes > AB12")});
    // Both parts of this title look like codes, so the title is not used at all, even though a
    // category is named exactly "AB12".
    EXPECT_TRUE(score_categories(cats, Record::object(), "", "[AB12] 34_56").empty());
    // One ordinary word makes the title usable, and then "AB12" counts too. A title word is worth
    // 1, against 4 for a word of the query.
    EXPECT_EQ(ids_and_scores(score_categories(cats, Record::object(), "", "AB12 jas")), (Scores{{"1", 1}}));
    // Categories keep extra keys and may use categoryId and path.
    const Record alt = Record::array({{{"categoryId", "9"}, {"name", "AB12"}, {"path", "X"}, {"extra", true}}});
    const auto r = score_categories(alt, Record::object(), "", "AB12 jas");
    ASSERT_EQ(r.size(), 1u);
    // The ranked result has to carry the whole category record, not just the keys that the scorer
    // reads.
    EXPECT_EQ(r[0].category["extra"], true);
}

class TreeCache : public ::testing::Test {
protected:
    qv::test::TempSettings settings;
    // A positive age puts the file in the past and a negative one in the future. ReadWrite keeps
    // the content, and the file must be open for setFileTime to work. A failed ASSERT here leaves
    // only this helper; the test itself goes on.
    static void set_age(const QString& path, qint64 now, qint64 age) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(now - age), QFileDevice::FileModificationTime));
    }
    // WriteOnly empties an existing file first. The file is closed when the helper returns, so the
    // text is on disk before the next load.
    static void write(const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

TEST_F(TreeCache, PathsOnlyForSiteCodes) {
    // The code is trimmed and its case ignored, and "gb" shares the file of the UK site.
    EXPECT_EQ(_tree_path("gb"), settings.config_dir() + "/category_tree_UK.json");
    EXPECT_EQ(_tree_path(" nl "), settings.config_dir() + "/category_tree_NL.json");
    // Only a known site code gives a path. The code becomes part of a file name, so one that holds
    // path parts has to give an empty path, and saving and loading both refuse it as well.
    for (const char* bad : {"", "XX", "../NL", "NL/..", "N"}) EXPECT_TRUE(_tree_path(bad).isEmpty()) << bad;
    EXPECT_FALSE(save_local_tree("../x", Record::array({cat("1", "a", "a")})));
    EXPECT_FALSE(load_local_tree("../x"));
}

TEST_F(TreeCache, SevenDaysByModificationTime) {
    const Record list = Record::array({cat("1", "Jassen", "Kleding > Jassen"), {{"id", "2"}, {"name", "Één"}}});
    ASSERT_TRUE(save_local_tree("NL", list));
    const QString path = _tree_path("NL");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // The file is compared byte for byte: keys in the order of the record, a blank after each
    // comma and colon, and "Één" as plain UTF-8 instead of an escape.
    EXPECT_EQ(text.toStdString(),
              R"([{"id": "1", "name": "Jassen", "full_path": "Kleding > Jassen"}, {"id": "2", "name": "Één"}])");
    EXPECT_EQ(QDir(settings.config_dir()).entryList(QDir::Files), QStringList{"category_tree_NL.json"})
        << "no temporary file is left behind";
    // Qt reports the rights of the owner twice, as Owner and as User, when the file belongs to the
    // current user. These four flags therefore stand for mode 0600.
    EXPECT_EQ(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser)
        << "a file of the settings folder is the seller's alone";

    // The same moment goes into set_age and load_local_tree, so the clock cannot move on between
    // them and blur the limit of one second.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // 7 x 86400 = 604800 seconds: exactly seven days still counts as fresh, and one second more
    // does not.
    set_age(path, now, 604800);
    EXPECT_EQ(load_local_tree("NL", now), list);
    set_age(path, now, 604801);
    EXPECT_FALSE(load_local_tree("NL", now));
    set_age(path, now, -3600);
    EXPECT_FALSE(load_local_tree("NL", now)) << "a date in the future is no fresh cache";
    EXPECT_TRUE(QFileInfo::exists(path)) << "an expired cache stays until a fetch replaces it";
}

TEST_F(TreeCache, ContentThatIsNoCategoryList) {
    const QString path = settings.config_dir() + "/category_tree_DE.json";
    struct Case { const char* text; bool present; };
    // Both a bare list and an object with a "categories" list are accepted. One record in the list
    // is enough, so the 5 beside it does no harm, but a list without a single record counts as no
    // tree.
    const Case cases[] = {
        {R"({"categories": [{"id": "1"}]})", true},
        {R"([{"id": "1"}, 5])", true},
        {"[]", false},
        {R"({"other": 1})", false},
        {R"({"categories": []})", false},
        {"[1, 2]", false},
        {"\"text\"", false},
        {"[{\"id\": ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each row starts from its own file, whether or not the last load moved the previous one
        // away.
        write(path, c.text);
        EXPECT_EQ(load_local_tree("DE").has_value(), c.present);
    }
}

// A cache file that cannot be read is set aside (the console says so), so
// the next fetch writes a new one in its place and nothing is lost.
TEST_F(TreeCache, AFileThatCannotBeReadIsSetAsideForTheNextFetch) {
    const QString path = _tree_path("DE");
    struct Case {
        const char* name;
        std::function<void()> make;
        // True if the thing set aside is an ordinary file, false for the folder and the FIFO.
        bool regular;
    };
    // The folder holds an entry of its own, so it must be moved as a whole. A plain open of the
    // FIFO for reading would wait for a writer and hang the test, so the loader has to deal with
    // it in another way.
    const Case cases[] = {
        {"half a list", [&] { write(path, "[{\"id\": \"1\", "); }, true},
        {"no list of categories", [&] { write(path, R"({"other": [{"id": "1"}]})"); }, true},
        {"over its limit",
         [&] {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // One byte more than the limit is the smallest size that must be turned down.
             ASSERT_TRUE(f.resize(kMaxTreeCacheBytes + 1));  // sparse
         },
         true},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(path + "/x")); }, false},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }, false},
    };
    const Record list = Record::array({cat("1", "Jacken", "Kleidung > Jacken")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is emptied for each case; otherwise the files set aside by earlier cases
        // would spoil the count of one below.
        QDir(settings.config_dir()).removeRecursively();
        QDir().mkpath(settings.config_dir());
        c.make();
        EXPECT_FALSE(load_local_tree("DE"));
        // QDir::System is needed because Qt does not list a FIFO among the ordinary entries.
        const QStringList kept =
            QDir(settings.config_dir()).entryList({"category_tree_DE.json.broken-*"}, QDir::AllEntries | QDir::System);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(QFileInfo(settings.config_dir() + "/" + kept[0]).isFile(), c.regular);
        // Saving works only if the old entry has really left this name, above all where it was a
        // folder.
        ASSERT_TRUE(save_local_tree("DE", list));
        EXPECT_EQ(load_local_tree("DE"), list);
    }
}

class TreeFetch : public qv::test::ServerTest {};

TEST_F(TreeFetch, SavesAUsableAnswerOnly) {
    auto tree = fetch_and_cache_tree(server().base_url(), "NL");
    ASSERT_TRUE(tree);
    EXPECT_GT(tree->size(), 30000u);
    EXPECT_LT(tree->size(), 31000u);
    EXPECT_EQ((*tree)[0]["id"], "100000") << "the sample categories come first";
    const auto loaded = load_local_tree("NL");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, *tree);
    const Record journal = server().journal_for("/web/category-tree");
    ASSERT_EQ(journal.size(), 1u);
    // A normal fetch sends the site alone; "force" appears only when it is asked for.
    EXPECT_EQ(journal[0]["query"], (Record{{"site", "NL"}}));

    const QString path = _tree_path("NL");
    // The time is noted so that the failures below can be shown not to have rewritten the file,
    // not even with the same content.
    const qint64 before = QFileInfo(path).lastModified().toMSecsSinceEpoch();
    server().fault("/web/category-tree", "500");
    EXPECT_FALSE(fetch_and_cache_tree(server().base_url(), "NL"));
    // Status 200 is not enough: an empty list, bare or under "categories", has to be refused too,
    // or it would replace a good tree.
    server().fault("/web/category-tree", "status", 1, {{"status", 200}, {"body", Record::array()}});
    EXPECT_FALSE(fetch_and_cache_tree(server().base_url(), "NL"));
    server().fault("/web/category-tree", "status", 1, {{"status", 200}, {"body", {{"categories", Record::array()}}}});
    // The last argument adds force=true to the query, and a forced fetch still does not save an
    // empty answer.
    EXPECT_FALSE(fetch_and_cache_tree(server().base_url(), "NL", {}, true));
    EXPECT_EQ(server().journal_for("/web/category-tree").back()["query"], (Record{{"site", "NL"}, {"force", "true"}}));
    EXPECT_EQ(QFileInfo(path).lastModified().toMSecsSinceEpoch(), before);
    EXPECT_EQ(load_local_tree("NL"), tree);

    EXPECT_FALSE(fetch_and_cache_tree("http://127.0.0.1:1", "NL"));

    // The generated part is the same on every run.
    auto again = fetch_and_cache_tree(server().base_url(), "NL");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *tree);
    auto uk = fetch_and_cache_tree(server().base_url(), "GB");
    ASSERT_TRUE(uk);
    // An entry further down is compared, since the list opens with the samples; the generated part
    // has to differ per site.
    EXPECT_NE((*uk)[100], (*tree)[100]);
    EXPECT_TRUE(QFileInfo::exists(settings.config_dir() + "/category_tree_UK.json"));
}
