// The evidence auto weighs per page: which readings rule a page out, and that a name's right
// reading in its language outweighs the reading of the same bytes in another page's language.
// The wrong readings are the names' bytes (Python's codec of the right page) decoded by Python's
// codec of the other page.

#include "names/PageEvidence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds the names one after another into a fresh PageEvidence and returns it by value, so two
// calls share no state and their scores can be compared or added. The order of the names is the
// order of the add calls, which the last test relies on.
PageEvidence weigh(NameLanguage language, const std::vector<std::string>& names) {
    PageEvidence evidence(language);
    for (const std::string& name : names) {
        evidence.add(name);
    }
    return evidence;
}

// Each row gives a single name to evidence of its own, so the verdict comes from that name alone.
// Scripts may meet in one name but not in one word: Hebrew and Latin parted by a space stay
// readable, while Latin letters running straight on from Greek ones do not.
TEST(PageEvidenceTest, ReadingsThatRuleAPageOut) {
    struct Case {
        const char* what;
        NameLanguage language;
        std::string name;
        bool readable;
    };
    // The u8 literals convert to std::string only up to C++17; from C++20 they are char8_t. In
    // \x01 the dot ends the escape, since a hex escape takes in every hex digit that follows it.
    const Case cases[] = {
        {"letters and an extension", NameLanguage::Russian, u8"Отчёт 2020.txt", true},
        {"marks people type", NameLanguage::Russian, u8"Отчёт «2020» №5 — итог.doc", true},
        {"a control character", NameLanguage::Russian, u8"Отчёт\x01.txt", false},
        {"two scripts in one word", NameLanguage::Russian, u8"RВsumВ.txt", false},
        {"Latin beside Greek", NameLanguage::Greek, u8"Φωτοgraph.jpg", false},
        {"a Hebrew word beside a Latin one", NameLanguage::Hebrew, u8"מסמכים docs.txt", true},
        {"box drawing", NameLanguage::Western, u8"╬Єў╕Є√.doc", false},
        {"the bullet, which sits on CP437's ä in CP1251", NameLanguage::Russian, u8"K•ln.txt",
         false},
        {"an undefined byte", NameLanguage::SimplifiedChinese, u8"文\uFFFD.txt", false},
        {"a private-use character", NameLanguage::Japanese, u8"写\uE000.txt", false},
        {"ideographic punctuation", NameLanguage::Japanese, u8"写真（旅行）、2020年.jpg", true},
        {"hangul and a space", NameLanguage::Korean, u8"새 폴더/사진.jpg", true},
    };
    for (const Case& c : cases) {
        // All rows fail at the same source line, so the trace tells which one it was.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(weigh(c.language, {c.name}).readable(), c.readable);
    }
}

TEST(PageEvidenceTest, RightReadingsOutweighWrongOnes) {
    struct Case {
        NameLanguage right;
        std::string written;
        NameLanguage wrong;
        std::string misread;  // the same bytes in the wrong page
    };
    const Case cases[] = {
        {NameLanguage::Greek, u8"Φωτογραφίες", NameLanguage::Russian, u8"ФрлжЪиШнхЬк"},  // 737/866
        {NameLanguage::Greek, u8"Έγγραφα", NameLanguage::Russian, u8"ёггсбцб"},  // 1253/1251
        {NameLanguage::Turkish, u8"ığüşöç", NameLanguage::Russian, u8"НзБЯФЗ"},  // 857/866
        {NameLanguage::Turkish, u8"Fotoğraflar", NameLanguage::Russian, u8"Fotoрraflar"},
        {NameLanguage::Hebrew, u8"מסמכים", NameLanguage::Russian, u8"ОСОЛЙН"},  // 862/866
        {NameLanguage::Arabic, u8"صور", NameLanguage::Russian, u8"ХжС"},        // 1256/1251
        {NameLanguage::SimplifiedChinese, u8"文件", NameLanguage::Russian, u8"ОДјю"},
        {NameLanguage::Japanese, u8"写真", NameLanguage::Russian, u8"ЋКђ^"},          // 932/1251
        {NameLanguage::Korean, u8"사진", NameLanguage::SimplifiedChinese, u8"荤柳"},  // 949/936
        {NameLanguage::SimplifiedChinese, u8"图片", NameLanguage::Korean, u8"暠튬"},
        {NameLanguage::Japanese, u8"報告書", NameLanguage::SimplifiedChinese, u8"曬崘彂"},
        {NameLanguage::Russian, u8"Документы", NameLanguage::Greek, u8"ΕχςήυξφέΈ"},  // 866/737
        {NameLanguage::Russian, u8"Отчёты", NameLanguage::Greek, u8"ΞςχΈςϋ"},        // 1251/1253
        // The same CP1251 text, weighed as its language and as Russian, which lacks ї and љ.
        {NameLanguage::Ukrainian, u8"Фотографії", NameLanguage::Russian, u8"Фотографії"},
        {NameLanguage::Serbian, u8"Љубав", NameLanguage::Russian, u8"Љубав"},
        // Half-width katakana and the same bytes in the page beside (932/950, 932/936,
        // 1251/932, 936/932).
        {NameLanguage::Japanese, u8"ｶﾀｶﾅ", NameLanguage::TraditionalChinese, u8"黃債"},
        {NameLanguage::Japanese, u8"ﾃﾞｰﾀ", NameLanguage::SimplifiedChinese, u8"棉袄"},
        {NameLanguage::Russian, u8"ОТЧЕТ", NameLanguage::Japanese, u8"ﾎﾒﾗﾅﾒ"},
        {NameLanguage::SimplifiedChinese, u8"下载", NameLanguage::Japanese, u8"ﾏﾂﾔﾘ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written + " / " + c.misread);
        const PageEvidence right = weigh(c.right, {c.written + ".txt"});
        const PageEvidence wrong = weigh(c.wrong, {c.misread + ".txt"});
        ASSERT_TRUE(right.readable());
        EXPECT_GT(right.score(), 0);
        if (wrong.readable()) {
            EXPECT_GT(right.score(), wrong.score());
        }
    }
}

TEST(PageEvidenceTest, NamesAddUpAndARuledOutPageStaysOut) {
    const std::string first = u8"Документы.txt";
    const std::string second = u8"План/отчёт.doc";
    const std::int64_t apart = weigh(NameLanguage::Russian, {first}).score() +
                               weigh(NameLanguage::Russian, {second}).score();
    // Exact equality: a score averaged over the names, or one that depended on their number, would
    // fail here.
    EXPECT_EQ(weigh(NameLanguage::Russian, {first, second}).score(), apart);
    // Only letters from the upper half are evidence: the same in every page.
    for (const NameLanguage language : {NameLanguage::Russian, NameLanguage::Western,
                                        NameLanguage::Greek, NameLanguage::Japanese}) {
        const PageEvidence ascii = weigh(language, {"readme.txt", "src/Main.cpp"});
        EXPECT_TRUE(ascii.readable());
        EXPECT_EQ(ascii.score(), 0);
    }
    // The bad name stands between two good ones, so neither an earlier nor a later readable name
    // may bring the page back.
    EXPECT_FALSE(weigh(NameLanguage::Russian, {first, u8"╬.doc", second}).readable());
}

}  // namespace
