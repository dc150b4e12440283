// Lazy binding of declared functions, against a loader that records what
// it is asked and serves two small libraries.
#include "declare.h"
#include "error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Only the addresses of these two matter: load() hands them out as library handles and find()
// compares against them. As distinct objects they can't be mistaken for each other.
int alpha_token, beta_token;

std::int32_t FORMRT_STDCALL add(std::int32_t a, std::int32_t b) {
    return a + b;
}

// Gives a fixed result and a separate out-value, so a test can tell the two paths apart: 21 comes
// back as 42 through the pointer while the call itself yields 7.
std::int32_t FORMRT_STDCALL store(std::int32_t value, std::int32_t *out) {
    *out = value * 2;
    return 7;
}

std::int32_t FORMRT_STDCALL beta_one() {
    return 1;
}

// Both methods write to the log before deciding the answer, so refused requests are recorded too
// and a test can compare the whole sequence.
class RecordingLoader : public formrt::Loader {
public:
    void *load(const std::string &name) override {
        log.push_back("load " + name);
        // Either spelling is served, so a second load under the other one would succeed and show
        // only as an extra log entry.
        if (name == "alpha.dll" || name == "ALPHA.DLL")
            return &alpha_token;
        if (name == "beta.dll")
            return &beta_token;
        return nullptr;
    }
    void *find(void *lib, const std::string &function) override {
        log.push_back("find " + function);
        if (lib == &alpha_token && function == "add")
            return reinterpret_cast<void *>(&add);
        if (lib == &alpha_token && function == "store")
            return reinterpret_cast<void *>(&store);
        if (lib == &beta_token && function == "one")
            return reinterpret_cast<void *>(&beta_one);
        return nullptr;
    }
    Log log;
};

// The module and its declarations are globals shared by the tests below, so a binding made in one
// test lasts into the next until unbind_all() drops it.
formrt::Module test_module("Test");
formrt::Declared<std::int32_t(std::int32_t, std::int32_t)> Add(test_module, "alpha.dll", "add");
formrt::Declared<std::int32_t(std::int32_t, std::int32_t *)> Store(test_module, "ALPHA.DLL",
                                                                   "store");
formrt::Declared<std::int32_t()> Missing(test_module, "alpha.dll", "missing");
formrt::Declared<std::int32_t()> One(test_module, "beta.dll", "one");
formrt::Declared<std::int32_t()> Absent(test_module, "absent.dll", "one");

class DeclaredTest : public ::testing::Test {
protected:
    void SetUp() override {
        formrt::unbind_all();
        formrt::set_loader(&loader);
    }
    // The loader is a member of the fixture and dies with it, so it must not stay installed after
    // the test.
    void TearDown() override { formrt::set_loader(nullptr); }
    RecordingLoader loader;
};

TEST_F(DeclaredTest, NothingIsLoadedOrLookedUpBeforeTheFirstCall) {
    for (const formrt::DeclaredBase *d : test_module.declarations())
        EXPECT_FALSE(d->bound()) << d->function();
    EXPECT_TRUE(loader.log.empty());
}

TEST_F(DeclaredTest, TheFirstCallLoadsAndLooksUpLaterCallsUseTheCachedAddress) {
    EXPECT_EQ(Add(2, 3), 5);
    EXPECT_EQ(Add(-4, 1), -3);
    std::int32_t out = 0;
    EXPECT_EQ(Store(21, &out), 7);
    EXPECT_EQ(out, 42);
    EXPECT_EQ(Store(1, &out), 7);

    // One load for both spellings of the file name: Windows ignores case.
    EXPECT_EQ(loader.log, (Log{"load alpha.dll", "find add", "find store"}));
    EXPECT_TRUE(Add.bound());
    EXPECT_TRUE(Store.bound());
    EXPECT_FALSE(Missing.bound());
    EXPECT_FALSE(One.bound());
}

TEST_F(DeclaredTest, EachLibraryIsLoadedOnceByItsOwnName) {
    EXPECT_EQ(One(), 1);
    EXPECT_EQ(Add(1, 1), 2);
    EXPECT_EQ(One(), 1);
    // The second call of One adds no entry, even though another library was loaded in between.
    EXPECT_EQ(loader.log, (Log{"load beta.dll", "find one", "load alpha.dll", "find add"}));
}

TEST_F(DeclaredTest, AMissingLibraryRaisesAnErrorNamingItAndStaysUnbound) {
    try {
        Absent();
        FAIL() << "no error raised";
    } catch (const formrt::RuntimeError &e) {
        EXPECT_NE(std::string(e.what()).find("\"absent.dll\""), std::string::npos) << e.what();
    }
    EXPECT_FALSE(Absent.bound());
    // No "find" follows: a failed load ends the call before any lookup.
    EXPECT_EQ(loader.log, (Log{"load absent.dll"}));
}

TEST_F(DeclaredTest, AMissingEntryPointRaisesAnErrorNamingItAndSparesTheOthers) {
    try {
        Missing();
        FAIL() << "no error raised";
    } catch (const formrt::RuntimeError &e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("\"missing\""), std::string::npos) << what;
        EXPECT_NE(what.find("\"alpha.dll\""), std::string::npos) << what;
    }
    EXPECT_FALSE(Missing.bound());
    EXPECT_EQ(Add(1, 2), 3);
    // The failed lookup leaves alpha.dll loaded, so Add needs only its own "find".
    EXPECT_EQ(loader.log, (Log{"load alpha.dll", "find missing", "find add"}));
}

TEST(DeclaredWithoutLoader, EveryLibraryCountsAsMissing) {
    // Without the fixture this test must unbind for itself: an address cached for Add by an
    // earlier test would let the call succeed with no loader.
    formrt::unbind_all();
    formrt::set_loader(nullptr);
    EXPECT_THROW(Add(1, 2), formrt::RuntimeError);
}

} // namespace
