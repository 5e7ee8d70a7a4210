// Reading a definitions file's text, and the checks on the texts of a session.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "files/session_text.h"

namespace kelvaro {
namespace {

constexpr char kHeading[] = "Kelvaro definitions\n";

std::string file(const std::string& line2) { return kHeading + line2 + "\n"; }

// A line 2 with the given fields 1..5 and lists.
std::string line2(const std::string& texts, const std::string& lists)
{
    return texts + "|" + lists;
}

// A list of n entries, each the given text.
std::string list(int n, const std::string& entry)
{
    // Starting from one entry gives n - 1 commas and none at the end: list(3, "1") is "1,1,1". An
    // n of 0 or less still gives one entry.
    std::string out = entry;
    for (int k = 1; k < n; ++k)
        out += "," + entry;
    return out;
}

// A line 2 of the given length with every field within its limit: five texts of 63 characters,
// 16 labels and four lists of 16 numbers, each list 127 characters, and the last list making
// up the rest.
std::string longLine(size_t length)
{
    std::string line;
    for (int i = 0; i < 5; ++i)
        line += std::string(63, 'T') + "|";
    line += list(16, "LLLLLLL") + "|";
    for (int i = 0; i < 4; ++i) {
        const std::string numbers = list(16, "50");
        // Sixteen times "50" with 15 commas is 47 characters, so 80 spaces fill the field to its
        // limit of 127. They stand after the last number, because a space before a comma would end
        // the list early and spoil the count.
        line += numbers + std::string(127 - numbers.size(), ' ') + "|";
    }
    line += list(16, "0");
    // The parts so far come to 991 characters: 320 for the texts, 128 for the labels, 512 for the
    // four lists and 31 for the last. A length of 1024 adds 33 spaces, which makes the last field
    // 64 characters, well within its limit. A length below 991 would wrap the unsigned subtraction
    // and ask for an enormous string.
    return line + std::string(length - line.size(), ' ');
}

const std::string kTexts = "LOT-42|BRD-7|Acme|PN-100|B";
// Labels, specs, modes, tolerances, traces and spaces: six fields that make eleven with the five
// of kTexts. The second entries differ from list to list (100, 1, 7.5, 4.5, 6), so a mix-up
// between two lists shows in coupon 1.
const std::string kLists = "SE50,DIFF100,SE50B|50,100,50|0,1,0|10,7.5,10|5,4.5,5|0,6,0";

// A refused file keeps the definition as it was, and the reason names the line and field.
TEST(Definitions, InvalidFilesAreRefusedWithTheLineAndFieldAndLeaveTheDefinitionAlone)
{
    // One field short of a valid line. Adding "|0|0" makes it twelve, one too many, so the field
    // count is tested on both sides of eleven.
    const std::string fields10 = "a|b|c|d|e|L|50|1|10|5";
    const std::string one = "a|b|c|d|e|L|50|1|10|5|0";
    struct Case {
        const char* name;
        std::string text;
        const char* why;
    };
    // The length cases exceed a limit by exactly one character. The NUL case states its length of
    // 38, because a string built from the literal alone would stop at the NUL and lose the labels
    // and lists. The short-list cases show that reading stops at the first entry that is not a
    // plain number, so "50,x,70" counts as 1 and "inf,60" as 0, and the count is then held against
    // the labels.
    const Case cases[] = {
        {"empty file", "", "The file is empty."},
        {"a single line", "heading only\n", "Line 2 is missing."},
        {"a single line without its end", "heading only", "Line 2 is missing."},
        {"an empty line 2", file(""), "Line 2 is empty."},
        {"no heading line", one + "\n", "Line 2 is missing: the definition is on line 1, where the heading line belongs."},
        {"no heading line, a blank line after", one + "\r\n\r\n",
         "Line 2 is empty: the definition is on line 1, where the heading line belongs."},
        {"comma-separated", file("a,b,c,d,e,L,50,1,10,5,0"), "Line 2 has 1 field, not 11 separated by \"|\"."},
        {"ten fields", file(fields10), "Line 2 has 10 fields, not 11 separated by \"|\"."},
        {"twelve fields", file(fields10 + "|0|0"), "Line 2 has 12 fields, not 11 separated by \"|\"."},
        {"an empty field", file("a|b||d|e|L|50|1|10|5|0"), "Line 2, field 3 (customer) is empty."},
        {"an empty last field", file("a|b|c|d|e|L|50|1|10|5|"), "Line 2, field 11 (spaces) is empty."},
        {"a NUL byte", file(std::string("a|b|c|d|e|\0L,M|50,50|1,1|10,10|5,5|0,0", 38)),
         "Line 2 holds a NUL character."},
        {"a session ID of 64 characters", file(std::string(64, 'S') + "|b|c|d|e|L|50|1|10|5|0"),
         "Line 2, field 1 (session ID) is longer than 63 characters."},
        {"a revision of 64 characters", file("a|b|c|d|" + std::string(64, 'R') + "|L|50|1|10|5|0"),
         "Line 2, field 5 (revision) is longer than 63 characters."},
        {"a label of 32 characters", file("a|b|c|d|e|" + std::string(32, 'L') + "|50|1|10|5|0"),
         "Line 2, field 6 (labels): label 1 is longer than 31 characters."},
        {"a list field of 128 characters", file(one + std::string(127, ' ')),
         "Line 2, field 11 (spaces) is longer than 127 characters."},
        {"a line 2 of 1024 characters, every field within its own limit", file(longLine(1024)),
         "Line 2 is longer than 1023 characters."},
        // Every list has one entry per label.
        {"modes shorter than the labels", file("a|b|c|d|e|A,B,C|50,50,50|1|10,10,10|5,5,5|0,0,0"),
         "Line 2, field 8 (modes) has 1 number for 3 labels."},
        {"specs longer than the labels", file("a|b|c|d|e|A|50,60|1|10|5|0"),
         "Line 2, field 7 (specs) has 2 numbers for 1 label."},
        {"a space before the comma ends a list", file("a|b|c|d|e|A,B|50,60|1,1|10 ,10|5,5|0,0"),
         "Line 2, field 9 (tolerances) has 1 number for 2 labels."},
        {"an entry that is not a number ends a list", file("a|b|c|d|e|A,B,C|50,x,70|1,1,1|10,10,10|5,5,5|0,0,0"),
         "Line 2, field 7 (specs) has 1 number for 3 labels."},
        {"not finite is not a number", file("a|b|c|d|e|A,B|inf,60|1,1|10,10|5,5|0,0"),
         "Line 2, field 7 (specs) has 0 numbers for 2 labels."},
        {"an empty label before another", file("a|b|c|d|e|A,,C|50|1|10|5|0"),
         "Line 2, field 6 (labels): label 2 is empty."},
        {"an empty first label", file("a|b|c|d|e|,A|50|1|10|5|0"), "Line 2, field 6 (labels): label 1 is empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionDefinition d;
        // A marker that a parser writing fields as it goes would overwrite before it finds the
        // fault.
        std::snprintf(d.sessionId, sizeof d.sessionId, "before");
        std::string why;
        EXPECT_FALSE(parseDefinitions(c.text, true, &d, &why));
        EXPECT_STREQ(d.sessionId, "before");
        // The whole sentence is compared, so singular and plural count too: "1 field" but "10
        // fields".
        EXPECT_EQ(why, c.why);
    }
}

TEST(Definitions, TextsAndListsAreReadIntoTheirCoupons)
{
    SessionDefinition d;
    d.coupons[5].spec = 99.0;   // from an earlier definition: replaced by undefined
    // The reason argument is left out here, as a caller that needs just the result may do. The
    // third line must not disturb the parse.
    ASSERT_TRUE(parseDefinitions(file(line2(kTexts, kLists)) + "ignored third line\n", true, &d));
    EXPECT_STREQ(d.sessionId, "LOT-42");
    EXPECT_STREQ(d.boardId, "BRD-7");
    EXPECT_STREQ(d.customer, "Acme");
    EXPECT_STREQ(d.part, "PN-100");
    EXPECT_STREQ(d.revision, "B");
    EXPECT_STREQ(d.coupons[1].label, "DIFF100");
    // The file's lists run spec, mode, tolerance, trace, space.
    EXPECT_EQ(d.coupons[1].spec, 100.0);
    EXPECT_EQ(d.coupons[1].mode, 1);
    // Exact comparison works because 7.5 and 4.5 have exact binary values; a figure such as 0.1 +
    // 0.2 would need a tolerance.
    EXPECT_EQ(d.coupons[1].tolerance, 7.5);
    EXPECT_EQ(d.coupons[1].trace, 4.5);
    EXPECT_EQ(d.coupons[1].space, 6.0);
    // Three labels fill coupons 0 to 2, so index 3 is the first one past the end and must read as
    // empty.
    EXPECT_STREQ(d.coupons[3].label, "");
    EXPECT_EQ(d.coupons[5].spec, 0.0);

    // Limits exactly reached are taken; CR LF line ends read the same.
    const std::string longest = std::string(63, 'S') + "|b|c|d|e|" + std::string(31, 'L') + "|50|1|10|5|0";
    // The same definition is parsed into again, so the long texts must replace the shorter ones
    // from above.
    ASSERT_TRUE(parseDefinitions(kHeading + longest + "\r\n", true, &d));
    EXPECT_EQ(std::string(d.sessionId), std::string(63, 'S'));
    EXPECT_EQ(std::string(d.coupons[0].label), std::string(31, 'L'));
    EXPECT_EQ(d.coupons[0].space, 0.0);
    // The counterpart of the refused 1024: the line has one space less and is accepted.
    EXPECT_TRUE(parseDefinitions(file(longLine(1023)), true, &d));
}

TEST(Definitions, ListsAreReadEntryByEntry)
{
    struct Case {
        const char* name;
        std::string labels, specs;
        std::vector<std::string> expectLabels;
        std::vector<double> expectSpecs;
    };
    // Labels and numbers treat leading spaces differently: " A" keeps its space, while "  50"
    // reads as 50. A comma after the last label adds no label, unlike the empty label in ",A" or
    // "A,,C", which is refused.
    const Case cases[] = {
        {"a leading space is kept in a label", " A,B", "50,60", {" A", "B"}, {50, 60}},
        {"a comma splits a label", "A,B,C", "50,60,70", {"A", "B", "C"}, {50, 60, 70}},
        {"leading spaces before numbers are read", "A,B", "  50,  60", {"A", "B"}, {50, 60}},
        {"a plus sign is read", "A", "+50", {"A"}, {50}},
        {"a last empty label ends the labels", "A,B,", "50,60", {"A", "B", ""}, {50, 60, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts the labels that are not empty, since the other lists need one entry per label.
        // For "A,B," the expected labels are "A", "B" and "", so n is 2 and the lists get two
        // entries; counting three would have the file refused.
        const int n = static_cast<int>(std::count_if(c.expectLabels.begin(), c.expectLabels.end(),
                                                     [](const std::string& l) { return !l.empty(); }));
        SessionDefinition d;
        ASSERT_TRUE(parseDefinitions(file("s|b|c|p|r|" + c.labels + "|" + c.specs + "|" + list(n, "1") + "|" +
                                          list(n, "10") + "|" + list(n, "5") + "|" + list(n, "0")),
                                     true, &d));
        // The expected lists may run past n, which checks that the coupon after the last label
        // stays empty with a spec of 0.
        for (size_t k = 0; k < c.expectLabels.size(); ++k)
            EXPECT_EQ(std::string(d.coupons[k].label), c.expectLabels[k]) << "label " << k;
        for (size_t k = 0; k < c.expectSpecs.size(); ++k)
            EXPECT_EQ(d.coupons[k].spec, c.expectSpecs[k]) << "spec " << k;
    }

    // Seventeen entries: the seventeenth has no coupon to go to.
    std::string labels, specs;
    // Each entry is its own position, counted from 1, so a shifted or overwritten coupon would
    // show a wrong number.
    for (int k = 1; k <= 17; ++k) {
        labels += (k > 1 ? "," : "") + std::to_string(k);
        specs += (k > 1 ? "," : "") + std::to_string(k);
    }
    SessionDefinition d;
    // The other lists also have seventeen entries, so the counts agree and the surplus entry is
    // dropped without a refusal.
    ASSERT_TRUE(parseDefinitions(file("s|b|c|p|r|" + labels + "|" + specs + "|" + list(17, "1") + "|" +
                                      list(17, "10") + "|" + list(17, "5") + "|" + list(17, "0")),
                                 true, &d));
    EXPECT_STREQ(d.coupons[15].label, "16");
    EXPECT_EQ(d.coupons[15].spec, 16.0);
}

TEST(Definitions, ALine2CutShortByTheReadIsNotTaken)
{
    SessionDefinition d;
    // Ends without a line end, which leaves the flag as the one difference between the two calls
    // below. A cut inside the last number could otherwise pass for a complete, wrong value.
    const std::string text = kHeading + line2(kTexts, kLists);
    EXPECT_TRUE(parseDefinitions(text, true, &d));      // the file's last line, without an end
    EXPECT_FALSE(parseDefinitions(text, false, &d));    // the read stopped inside it
}

TEST(SessionTexts, NamesAndLogTextsThatCannotBeUsedAreRefusedWithTheirReason)
{
    struct Case {
        const char* text;
        const char* fileName;   // the reason as a file name; "" when fine
        const char* logText;    // the reason as log text; "" when fine
    };
    // Log text is held to fewer rules than a file name: slashes, dots and outer spaces are fine
    // there, quotes and control characters are not. "a..b" passes because just the whole names "."
    // and ".." are refused. "Zürich" guards the control character test, as its bytes above 127 are
    // negative where char is signed and would look smaller than a space.
    const Case cases[] = {
        {"LOT-42", "", ""},
        {"", "", ""},
        {"Lot 42, rev. B", "", ""},
        {"a..b", "", ""},
        {"Zürich", "", ""},
        {"../evil", "ID must not contain \"/\".", ""},
        {"/etc", "ID must not contain \"/\".", ""},
        {".", "ID must not be \".\" or \"..\".", ""},
        {"..", "ID must not be \".\" or \"..\".", ""},
        {" lead", "ID must not begin or end with a space.", ""},
        {"trail ", "ID must not begin or end with a space.", ""},
        {"say \"hi\"", "ID must not contain a double quote.", "ID must not contain a double quote."},
        {"two\nlines", "ID must not contain a line break or another control character.",
         "ID must not contain a line break or another control character."},
        {"tab\there", "ID must not contain a line break or another control character.",
         "ID must not contain a line break or another control character."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fileNameProblem("ID", c.text).value_or(""), c.fileName);
        EXPECT_EQ(logTextProblem("ID", c.text).value_or(""), c.logText);
    }
    // The limit is inclusive: 63 characters give no reason, 64 do.
    EXPECT_EQ(lengthProblem("Part", std::string(63, 'p'), 63), std::nullopt);
    EXPECT_EQ(lengthProblem("Part", std::string(64, 'p'), 63).value_or(""),
              "Part is too long: at most 63 characters.");
}

// A serial scanned or sent in another encoding is refused before it reaches the log or the store.
TEST(SessionTexts, TextThatIsNotUtf8IsRefused)
{
    // The refused rows include sequences that have the right shape but a forbidden value. C0 AF
    // and E0 80 AF both decode to 2F, a slash that a search for that byte would miss; ED A0 80
    // gives D800; F4 90 80 80 gives 110000, one past the last code point.
    const struct {
        const char* text;
        bool utf8;
    } cases[] = {
        {"SN-0042", true},
        {"", true},
        {"Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x93\x88", true},   // two, three and four bytes
        {"\xF4\x8F\xBF\xBF", true},                            // U+10FFFF, the last
        {"caf\xE9", false},                                     // Latin-1
        {"\xFF\xFE", false},
        {"\xC0\xAF", false},                                     // overlong "/"
        {"\xE0\x80\xAF", false},                                 // overlong, three bytes
        {"\xED\xA0\x80", false},                                 // a surrogate
        {"\xF4\x90\x80\x80", false},                             // past U+10FFFF
        {"SN\xE2\x82", false},                                   // cut short
        {"\x80SN", false},                                       // a lone continuation byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The field's name opens the sentence, and the same reason serves for each kind of broken
        // sequence.
        EXPECT_EQ(utf8Problem("Serial / ID", c.text).value_or(""),
                  c.utf8 ? "" : "Serial / ID must be UTF-8 text: it holds bytes that are not.");
    }
}

}  // namespace
}  // namespace kelvaro
