// Text, nesting and queue bounds for what comes from outside: the escape
// rule, the nesting count before a parser builds its tree, the rules
// file's shape, and the ack queue under concurrent writers.
#include "core/bounds.h"
#include "core/text.h"
#include "os/platform.h"
#include "rules/status_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace zqmon;

TEST(Escape, EveryControlCharacterIsWrittenOutAndTheRestKept) {
    struct Case {
        // Strings rather than char pointers, so that a case can hold a NUL: the length 5 keeps n,
        // u, l, NUL and x. The degree sign and the C after it are separate literals because C is a
        // hex digit and would be read into the escape.
        std::string in, out;
    } cases[] = {
        {"plain CPU 1", "plain CPU 1"},
        {"a\nb", "a\\nb"},
        {"a\r\tb", "a\\r\\tb"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"del\x7f", "del\\x7f"},
        {"c1\xc2\x85|\xc2\x9b", "c1\\u0085|\\u009b"},
        {"bidi\xe2\x80\xae"
         "gpj.exe",
         "bidi\\u202egpj.exe"},
        {"\xe2\x80\x8e\xe2\x81\xa6\xe2\x81\xa9\xd8\x9c", "\\u200e\\u2066\\u2069\\u061c"},
        {"broken \xff\xc3", "broken \\xff\\xc3"},
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
        {"kept: \xc2\xb0"
         "C, \xe2\x82\xac, C:\\x\\y",
         "kept: \xc2\xb0"
         "C, \xe2\x82\xac, C:\\x\\y"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(escape_text(c.in), c.out) << c.out;
        // A backslash in the input passes unchanged, as C:\x\y shows. That makes a second pass
        // harmless: were it doubled, the text would grow each time.
        EXPECT_EQ(escape_text(escape_text(c.in)), c.out) << "escaped text is left as it is";
        // first_control must find something exactly when escape_text changes something, so the two
        // cannot disagree on what counts as a control character.
        EXPECT_EQ(first_control(c.in) == std::string::npos, c.in == c.out) << c.out;
    }
    // escape_line keeps the closing newline, which escape_text would write out as a backslash and
    // an n.
    EXPECT_EQ(escape_line("one\x1b line\n"), "one\\x1b line\n");
}

TEST(Bounds, NestingIsCountedBeforeTheParserSeesIt) {
    auto repeat = [](const std::string &s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    // A key part, an array's bracket and a brace each count one level, and 16 levels pass. In
    // a.a.a the k-th dot stands in column 2k, so the seventeenth part is refused at the sixteenth
    // dot, column 32. In x = [[[ the key is level one and the sixteenth bracket, column 4 + 16 =
    // 20, is one too many. Each {a = is five characters wide, so the sixteenth brace stands in
    // column 5 + 15 * 5 = 80.
    struct Case {
        // Brackets in comments and strings do not count. A table header's depth carries over to
        // the keys below it: eight header parts and eight key parts pass, and a ninth key part is
        // refused at column 16.
        std::string toml;
        bool within;
        int line, column;
    } cases[] = {
        {"[temp1]\nlabel = \"CPU\"\nwarning = \"~:60\"\n", true, 0, 0},
        {"[rule.hot]\nwhen = [\"temp1\", \"fan1\"]\nrun = [\n  \"C:\\\\x.exe\",\n  \"a.b.c\"\n]\n",
         true, 0, 0},
        {"a = 1.5\nb = [1.5, 2.5, [3.5]]\nc = {d.e = 1, f.g = 2, h = {i = 1}}\n", true, 0, 0},
        {"# [[[[[[[[[[[[[[[[[[[[\ns = \"[[[[[[[[[[[[[[[[[[[[[[\"\nt = "
         "'''\n{{{{{{{{{{{{{{{{{{{{\n'''\n",
         true, 0, 0},
        {"a" + repeat(".a", 15) + " = 1\n", true, 0, 0},
        {"a" + repeat(".a", 16) + " = 1\n", false, 1, 32},
        {"a" + repeat(".a", 100000) + " = 1\n", false, 1, 32},
        {"[a" + repeat(".a", 100000) + "]\n", false, 1, 33},
        {"[temp1]\n[rule" + repeat(".a", 50000) + "]\n", false, 2, 36},
        {"x = " + repeat("[", 100000) + repeat("]", 100000) + "\n", false, 1, 20},
        {"x = " + repeat("{a = ", 100000) + "1" + repeat("}", 100000) + "\n", false, 1, 80},
        {"[a.b.c.d.e.f.g.h]\ni.j.k.l.m.n.o.p = 1\n", true, 0, 0},
        {"[a.b.c.d.e.f.g.h]\ni.j.k.l.m.n.o.p.q = 1\n", false, 2, 16},
        {std::string(config_max_bytes + 1, '#'), false, 1, 1},
        {repeat("\n", config_max_lines + 1), false, config_max_lines + 1, 1},
    };
    for (const Case &c : cases) {
        BoundProblem p;
        EXPECT_EQ(toml_within_bounds(c.toml, p), c.within) << c.toml.substr(0, 80);
        if (!c.within) {
            EXPECT_EQ(p.line, c.line) << c.toml.substr(0, 80);
            EXPECT_EQ(p.column, c.column) << c.toml.substr(0, 80);
            EXPECT_FALSE(p.what.empty());
        }
    }
    BoundProblem p;
    // The object, its array and what the array holds make three levels. The escaped quote must not
    // end the string, or the brackets after it would count.
    EXPECT_TRUE(json_within_depth("{\"a\": [[1], {\"b\": \"[[[[[[\\\"[[[[\"}]}", 3, p));
    EXPECT_FALSE(json_within_depth("{\"a\": [[1]]}", 2, p));
    // The brace is level one, the bracket in column 7 level two, and the one in column 8 goes
    // beyond the limit.
    EXPECT_EQ(p.column, 8);
    EXPECT_FALSE(json_within_depth(repeat("[", 50000), rules_file_max_depth, p));
}

TEST(RulesFile, EachFieldIsCheckedForItsType) {
    RuleStatus hot;
    hot.rule = "hot";
    hot.active = true;
    hot.outputs = {1, 3};
    // What rules_file_text writes, parse_rules_file must accept, so a format change on one side
    // alone fails here.
    const RulesFile good = parse_rules_file(rules_file_text({hot}, 1766000000, 1234, 2));
    EXPECT_EQ(good.problem, "");
    EXPECT_EQ(good.pid, 1234u);
    EXPECT_EQ(good.interval, 2);
    EXPECT_EQ(good.rules.size(), 1u);

    // Both pieces are left open: head stops before the rules value, and rule lacks its closing
    // brace so that a case can add a field. Where a case gives outputs a second time, the second
    // value is the one that must be refused.
    const std::string head = "{\"pid\": 7, \"time\": \"t\", \"interval\": 1, \"rules\": ";
    const std::string rule = "{\"rule\": \"r\", \"active\": true, \"latched\": false, "
                             "\"buzzer\": false, \"outputs\": [1]";
    struct Case {
        // problem is a part of the message. Indexes count from 0, so the 5 after one good rule is
        // rules[1]. A missing field is refused like one of the wrong type: a rule with only a name
        // fails at active.
        std::string text, problem;
    } cases[] = {
        {"[]", "not a JSON object"},
        {"{\"pid\": -1, \"time\": \"t\", \"interval\": 1, \"rules\": []}", "pid must be"},
        {"{\"pid\": 1.5, \"time\": \"t\", \"interval\": 1, \"rules\": []}", "pid must be"},
        {"{\"pid\": 99999999999, \"time\": \"t\", \"interval\": 1, \"rules\": []}", "pid must be"},
        {"{\"pid\": 7, \"time\": null, \"interval\": 1, \"rules\": []}", "time must be"},
        {"{\"pid\": 7, \"time\": \"t\", \"interval\": 0, \"rules\": []}", "interval must be"},
        {"{\"pid\": 7, \"time\": \"t\", \"interval\": 1, \"rules\": {}}", "rules must be"},
        {head + "[" + rule + "}, 5]}", "rules[1] must be an object"},
        {head + "[{\"rule\": \"a b\"}]}", "rules[0].rule must be"},
        {head + "[{\"rule\": \"r\"}]}", "rules[0].active must be"},
        {head + "[" + rule + ", \"since\": 5}]}", "rules[0].since must be"},
        {head + "[" + rule + ", \"last_action\": []}]}", "rules[0].last_action must be"},
        {head + "[" + rule + ", \"outputs\": [4]}]}", "rules[0].outputs must be"},
        {head + "[" + rule + ", \"outputs\": 1}]}", "rules[0].outputs must be"},
        {head + "[" + rule + ", \"actions\": {\"run\": \"x\"}}]}", "rules[0].actions must be"},
        {"{\"pid\": 7, \"rules\": " + std::string(20, '[') + std::string(20, ']') + "}",
         "line 1, column"},
        {"{", "not JSON"},
        {std::string(rules_file_max_bytes + 1, ' '), "larger than"},
    };
    for (const Case &c : cases) {
        const RulesFile p = parse_rules_file(c.text);
        EXPECT_NE(p.problem.find(c.problem), std::string::npos)
            << c.text.substr(0, 100) << ": " << p.problem;
        // pid stays 0 on a refusal even where the file's own pid 7 was good, so nothing is taken
        // from a half-checked file.
        EXPECT_EQ(p.pid, 0u);
    }
    // Fields it does not know are let be.
    EXPECT_EQ(parse_rules_file(head + "[" + rule + ", \"new\": {}}], \"more\": 1}").problem, "");
}

// Each test gets a fresh folder and finds it through ZQ_RULES_DIR. The variable belongs to the
// whole process, so it is set before a test starts threads and removed after they are joined.
class AckQueue : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(mkdtemp(dir_), nullptr);
        setenv("ZQ_RULES_DIR", dir_, 1);
    }
    void TearDown() override {
        std::string cmd = std::string("rm -rf ") + dir_;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        unsetenv("ZQ_RULES_DIR");
    }
    std::string dir() const { return dir_; }

private:
    // Must be a writable array, because mkdtemp puts the final name into it in place of the six X
    // characters.
    char dir_[32] = "/tmp/zqmon-acks-XXXXXX";
};

TEST_F(AckQueue, ConcurrentWritersEachKeepTheirAck) {
    std::vector<std::thread> writers;
    // Both have their full size before the first thread starts, so each thread writes an element
    // of its own and nothing is reallocated under it. The lambda takes i by value since the loop
    // goes on changing it.
    std::vector<std::string> files(8), errors(8);
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([&, i] { files[i] = queue_ack("r" + std::to_string(i), errors[i]); });
    for (std::thread &t : writers)
        t.join();
    // A set counts distinct names: an ack that overwrote another would leave fewer than eight.
    std::set<std::string> rules;
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(files[i], "") << errors[i];
    std::vector<TakenAck> taken = take_ack_queue(acks_per_round);
    for (const TakenAck &a : taken)
        rules.insert(a.rule);
    EXPECT_EQ(rules.size(), 8u);
    // Taken is not gone: the file stays until the loop deletes it.
    for (const std::string &f : files)
        EXPECT_EQ(path_kind(f), PathKind::file);
    std::string error;
    EXPECT_NE(queue_ack("", error), "");
    // The eight earlier acks were not deleted and can come back with the new one, so the loop
    // looks among them for an empty rule name.
    bool all = false;
    for (const TakenAck &a : take_ack_queue(acks_per_round))
        all = all || a.rule.empty();
    EXPECT_TRUE(all) << "\"*\" is every rule";
}

TEST_F(AckQueue, ARoundTakesABoundedPartAndANonFolderIsPassedOver) {
    const std::string queue = dir() + "/ack";
    std::string error;
    // This also makes the ack folder, which the stream below could not create.
    ASSERT_NE(queue_ack("first", error), "");
    // A big file of garbage: one ack, of its first bytes only.
    {
        std::ofstream big(queue + "/0-big.ack", std::ios::binary);
        // About 10 MB in lines of 1000 x. The content expected below is plain x, which holds while
        // ack_max_bytes is at most 1000.
        const std::string line(1000, 'x');
        for (int i = 0; i < 10000; ++i)
            big << line << "\n";
    }
    for (int i = 0; i < 100; ++i)
        ASSERT_NE(queue_ack("r" + std::to_string(i), error), "");
    // A folder with the ack suffix must be neither taken nor counted.
    ASSERT_EQ(mkdir((queue + "/folder.ack").c_str(), 0777), 0);
    std::vector<TakenAck> taken = take_ack_queue(acks_per_round);
    ASSERT_EQ(taken.size(), std::size_t(acks_per_round));
    EXPECT_EQ(taken[0].rule, std::string(ack_max_bytes, 'x'));
    // Without the deletion the next call would return the same files again.
    for (const TakenAck &a : taken)
        remove_file(a.file);
    // first, 0-big and r0 to r99 are 102 files, so 102 - acks_per_round remain. They fit into one
    // round only while acks_per_round is at least 51.
    EXPECT_EQ(take_ack_queue(acks_per_round).size(), 101u - acks_per_round + 1);

    // A file in the queue's place: the next name is used by both sides.
    const std::string other = dir() + "/other";
    // This folder and the third one lie inside dir(), so TearDown removes them too.
    setenv("ZQ_RULES_DIR", other.c_str(), 1);
    ASSERT_EQ(mkdir(other.c_str(), 0777), 0);
    std::ofstream(other + "/ack") << "not a folder";
    std::string moved;
    EXPECT_EQ(ack_queue(&moved), other + "/ack.1");
    EXPECT_EQ(moved, other + "/ack");
    ASSERT_NE(queue_ack("r", error), "") << error;
    // The reader finds the ack where the writer put it, so both chose ack.1.
    ASSERT_EQ(take_ack_queue(acks_per_round).size(), 1u);
    const std::string third = dir() + "/third";
    setenv("ZQ_RULES_DIR", third.c_str(), 1);
    ASSERT_EQ(mkdir(third.c_str(), 0777), 0);
    // With ack and its three numbered substitutes taken by files there is no queue: ack_queue
    // gives an empty path, and queue_ack an empty name and a reason.
    for (const char *name : {"/ack", "/ack.1", "/ack.2", "/ack.3"})
        std::ofstream(third + name) << "x";
    EXPECT_EQ(ack_queue(), "");
    EXPECT_EQ(queue_ack("r", error), "");
    EXPECT_NE(error.find("not folders"), std::string::npos) << error;
    setenv("ZQ_RULES_DIR", dir().c_str(), 1);
}
