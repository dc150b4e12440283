// Counts heap allocations made by the library: every form of operator new
// and delete and the C allocator are replaced here. The library's kernel
// calls reach the recording fake kernel through linker wrappers that pause
// the count, since the fake itself allocates to record; what remains is the
// library's own use of the heap.
#include "fake_kernel.h"
#include "zq_convert.h"
#include "zq_ioc.h"
#include "zq_ioctl.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

extern "C" {
// These are glibc's own entry points to the heap. The replacements below call them, because
// calling malloc or free from inside malloc or free would recurse without end.
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace {

// Tallies of one count() run. Blocks are counted, not bytes, and a realloc adds to allocs only.
struct Counts {
    long allocs = 0;
    long frees = 0;
};
// Shared by every replacement below and by count(). Neither this nor the flag is synchronised, so
// counted code has to stay on one thread.
Counts g_counts;
// Starts false, so allocations made during static initialisation and by the test framework between
// measurements pass through uncounted.
bool g_counting = false;

void note_alloc() {
    if (g_counting)
        ++g_counts.allocs;
}
// Freeing or deleting null is legal and releases nothing, so it is left out. Otherwise frees could
// exceed the blocks that were really given back.
void note_free(void *p) {
    if (g_counting && p)
        ++g_counts.frees;
}

// The throwing forms of operator new may not return null, so they pass their result through here.
// The nothrow forms return the raw pointer instead.
void *checked(void *p) {
    if (!p)
        throw std::bad_alloc();
    return p;
}

// The libc call takes the alignment first and the size second, the reverse of this signature. A
// size of 0 becomes 1 because operator new must return a distinct non-null pointer even for an
// empty request.
void *aligned(size_t size, std::align_val_t al) {
    return __libc_memalign(static_cast<size_t>(al), size ? size : 1);
}

// Counts what fn allocates and frees, and nothing around it.
Counts count(const std::function<void()> &fn) {
    // Starting from zero makes each result independent of the last. Runs cannot be nested: an
    // inner one would wipe the outer tally and leave counting switched off when it returns.
    g_counts = Counts{};
    // Switched on only now, after the caller has built the std::function argument, so any heap
    // storage the wrapper itself needs is not charged to fn.
    g_counting = true;
    fn();
    g_counting = false;
    return g_counts;
}

} // namespace

extern "C" {
// Being defined in the executable, these C functions take the place of libc's for the whole
// process, so C code that allocates is seen as well as operator new.
void *malloc(size_t n) {
    note_alloc();
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t m) {
    note_alloc();
    return __libc_calloc(n, m);
}
// Counts one allocation and no free, whatever p is. A malloc, a realloc and a free of one block
// therefore read as 2 allocations and 1 free.
void *realloc(void *p, size_t n) {
    note_alloc();
    return __libc_realloc(p, n);
}
void *memalign(size_t al, size_t n) {
    note_alloc();
    return __libc_memalign(al, n);
}
// Shares the libc call with memalign, which takes its arguments in the same order.
void *aligned_alloc(size_t al, size_t n) {
    note_alloc();
    return __libc_memalign(al, n);
}
int posix_memalign(void **p, size_t al, size_t n) {
    note_alloc();
    *p = __libc_memalign(al, n);
    // posix_memalign reports failure through its return value, with 0 for success, so a null block
    // has to be turned into a nonzero result here.
    return *p ? 0 : 12;
}
void free(void *p) {
    note_free(p);
    __libc_free(p);
}

// The kernel calls of the library, wrapped so the fake's recording is not
// counted.
HANDLE __real_CreateFileA(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
BOOL __real_DeviceIoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, DWORD *, LPOVERLAPPED);
BOOL __real_CloseHandle(HANDLE);
void __real_Sleep(DWORD);

// With the linker's wrap option, calls to CreateFileA land here, and the __real_ name leads on to
// the original definition. The three wrappers after this one work the same way.
HANDLE __wrap_CreateFileA(LPCSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD d, DWORD f,
                          HANDLE t) {
    // The old state is saved instead of assumed to be true, because the wrappers also run outside
    // count(), for instance when a test opens the handle first. Setting the flag to true
    // afterwards would start counting in the middle of the framework's own work.
    bool was = g_counting;
    g_counting = false;
    HANDLE h = __real_CreateFileA(n, a, s, sa, d, f, t);
    g_counting = was;
    return h;
}
BOOL __wrap_DeviceIoControl(HANDLE h, DWORD c, LPVOID i, DWORD is, LPVOID o, DWORD os, DWORD *r,
                            LPOVERLAPPED ov) {
    bool was = g_counting;
    g_counting = false;
    BOOL b = __real_DeviceIoControl(h, c, i, is, o, os, r, ov);
    // Restored before returning, so whatever the library does with the result is counted again.
    g_counting = was;
    return b;
}
BOOL __wrap_CloseHandle(HANDLE h) {
    bool was = g_counting;
    g_counting = false;
    BOOL b = __real_CloseHandle(h);
    g_counting = was;
    return b;
}
// There is no result to carry over, but the flag is still saved and restored around the call,
// since the fake may allocate to record the wait.
void __wrap_Sleep(DWORD ms) {
    bool was = g_counting;
    g_counting = false;
    __real_Sleep(ms);
    g_counting = was;
}
}

// Goes straight to the libc entry point and not through malloc above, which would note the same
// block a second time. The other forms of new do likewise.
void *operator new(size_t n) {
    note_alloc();
    return checked(__libc_malloc(n ? n : 1));
}
void *operator new[](size_t n) {
    note_alloc();
    return checked(__libc_malloc(n ? n : 1));
}
// The nothrow forms skip checked(): null is their way to report failure, and throwing out of a
// noexcept function would end the program.
void *operator new(size_t n, const std::nothrow_t &) noexcept {
    note_alloc();
    return __libc_malloc(n ? n : 1);
}
void *operator new[](size_t n, const std::nothrow_t &) noexcept {
    note_alloc();
    return __libc_malloc(n ? n : 1);
}
// The compiler picks the align_val_t forms for types whose alignment exceeds the default of
// operator new. Without them such allocations would go to the standard library's versions.
void *operator new(size_t n, std::align_val_t al) {
    note_alloc();
    return checked(aligned(n, al));
}
void *operator new[](size_t n, std::align_val_t al) {
    note_alloc();
    return checked(aligned(n, al));
}
void *operator new(size_t n, std::align_val_t al, const std::nothrow_t &) noexcept {
    note_alloc();
    return aligned(n, al);
}
void *operator new[](size_t n, std::align_val_t al, const std::nothrow_t &) noexcept {
    note_alloc();
    return aligned(n, al);
}
// Every form of delete notes the block and hands it to the same libc call, so it does not matter
// which form of new produced it.
void operator delete(void *p) noexcept {
    note_free(p);
    __libc_free(p);
}
void operator delete[](void *p) noexcept {
    note_free(p);
    __libc_free(p);
}
// The compiler may choose the sized forms when it knows the type. The size is ignored because the
// libc heap keeps track of it.
void operator delete(void *p, size_t) noexcept {
    note_free(p);
    __libc_free(p);
}
void operator delete[](void *p, size_t) noexcept {
    note_free(p);
    __libc_free(p);
}
// The nothrow forms of delete run only when a constructor throws inside a nothrow new expression.
// They are defined to keep the set complete.
void operator delete(void *p, const std::nothrow_t &) noexcept {
    note_free(p);
    __libc_free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept {
    note_free(p);
    __libc_free(p);
}
// Blocks from __libc_memalign are released like ordinary ones, so the alignment is not needed
// here.
void operator delete(void *p, std::align_val_t) noexcept {
    note_free(p);
    __libc_free(p);
}
void operator delete[](void *p, std::align_val_t) noexcept {
    note_free(p);
    __libc_free(p);
}
void operator delete(void *p, size_t, std::align_val_t) noexcept {
    note_free(p);
    __libc_free(p);
}
void operator delete[](void *p, size_t, std::align_val_t) noexcept {
    note_free(p);
    __libc_free(p);
}
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept {
    note_free(p);
    __libc_free(p);
}
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept {
    note_free(p);
    __libc_free(p);
}

namespace {

// Without this the zero counts below would prove nothing.
TEST(AllocCounter, SeesEveryKindOfAllocation) {
    // Six blocks are expected: two from plain new, one from nothrow new, one each from malloc and
    // calloc, and one from the std::function. Each is released before the lambda returns, which
    // gives six frees as well.
    Counts c = count([] {
        delete new int(1);
        delete[] new int[3];
        delete new (std::nothrow) int(2);
        free(malloc(8));
        free(calloc(2, 4));
        // A capture of 64 bytes is too large for the buffer inside std::function, so the wrapper
        // must go to the heap. A small lambda would be stored in place, and the total would be 5.
        std::function<void()> big = [pad = std::array<char, 64>{}] { (void)pad; };
        big();
    });
    EXPECT_EQ(c.allocs, 6);
    EXPECT_EQ(c.frees, 6);
}

TEST(AllocCounter, DoesNotCountTheFakeKernel) {
    fake::Kernel &k = fake::Kernel::get();
    k.reset();
    CZQ_Ioctl io;
    // The handle is opened and the reply queued before counting starts, so that only the one
    // request is measured.
    io.GetDrvHandle();
    k.reply(1, {1, 2});
    int a = 0, b = 0;
    Counts c = count([&] { io.GetDrvVersion(&a, &b); });
    EXPECT_EQ(k.requests.size(), 1u); // the fake did record, and allocate
    EXPECT_EQ(c.allocs, 0);
}

// Targets for the output arguments. Being at namespace scope, they let the lambdas in both tables
// work without captures. Their values are not checked.
int v1, v2;

// One entry of the tables below. The name appears in failure messages, and the int result is
// dropped, since only the heap counts matter here.
struct Call {
    const char *name;
    std::function<int()> fn;
};

// Every flat function with arguments in range; the same list through a
// control object below.
const Call kFlat[] = {
    {"GetDrvVersion", [] { return GetDrvVersion(&v1, &v2); }},
    {"SetWarningOut", [] { return SetWarningOut(2, 1); }},
    {"GetWarningOut", [] { return GetWarningOut(2, &v1); }},
    {"SetWarningDOUT", [] { return SetWarningDOUT(1); }},
    {"GetWarningDOUT", [] { return GetWarningDOUT(&v1); }},
    {"GetUniversalIn", [] { return GetUniversalIn(1, &v1); }},
    {"ClearUniversalIn", [] { return ClearUniversalIn(2); }},
    {"SetUniversalInMask", [] { return SetUniversalInMask(1, 1); }},
    {"GetUniversalInMask", [] { return GetUniversalInMask(1, &v1); }},
    {"SetResetMask", [] { return SetResetMask(1); }},
    {"GetResetMask", [] { return GetResetMask(&v1); }},
    {"SetIdeErr", [] { return SetIdeErr(0); }},
    {"GetIdeErr", [] { return GetIdeErr(&v1); }},
    {"GetIdeErrHard", [] { return GetIdeErrHard(1, &v1); }},
    {"StartInsideBuzzer", [] { return StartInsideBuzzer(440, 100); }},
    {"StopInsideBuzzer", [] { return StopInsideBuzzer(); }},
    {"ChkInsideBuzzer", [] { return ChkInsideBuzzer(&v1); }},
    {"GetVoltParam", [] { return GetVoltParam(1, &v1, &v2); }},
    {"GetCurrentVolt", [] { return GetCurrentVolt(3, &v1); }},
    {"GetFanParam", [] { return GetFanParam(6, &v1); }},
    {"GetCurrentFan", [] { return GetCurrentFan(7, &v1); }},
    {"GetTempParam", [] { return GetTempParam(10, &v1); }},
    {"GetCurrentTemp", [] { return GetCurrentTemp(11, &v1); }},
    {"SetWdtCounter", [] { return SetWdtCounter(10); }},
    {"GetWdtCounter", [] { return GetWdtCounter(&v1); }},
    {"SetWdtMask", [] { return SetWdtMask(2, 1); }},
    {"GetWdtMask", [] { return GetWdtMask(3, &v1); }},
    {"StartWdt", [] { return StartWdt(); }},
    {"StopWdt", [] { return StopWdt(); }},
    {"RestartWdt", [] { return RestartWdt(); }},
    {"RunningWdt", [] { return RunningWdt(&v1); }},
    {"GetWdtTimeout", [] { return GetWdtTimeout(&v1); }},
    {"ClearWdtTimeout", [] { return ClearWdtTimeout(); }},
    {"GetMonitorSetup", [] { return GetMonitorSetup(3, &v1); }},
    {"GetEvent", [] { return GetEvent(12, &v1); }},
    {"ClearEvent", [] { return ClearEvent(13); }},
};

// The object that the kMethods lambdas call. ControlObjectMethods points it at an object on its
// own stack, so the table may be run only while that test is active.
CZQ_Ioctl *g_io;

// Mirrors kFlat through a control object, with other in-range arguments in several entries, and
// adds the two warning-output mask methods, which kFlat does not have.
const Call kMethods[] = {
    {"GetDrvVersion", [] { return g_io->GetDrvVersion(&v1, &v2); }},
    {"SetWarningOut", [] { return g_io->SetWarningOut(2, 1); }},
    {"GetWarningOut", [] { return g_io->GetWarningOut(2, &v1); }},
    {"SetWarningDOUT", [] { return g_io->SetWarningDOUT(1); }},
    {"GetWarningDOUT", [] { return g_io->GetWarningDOUT(&v1); }},
    {"SetWarningOutMask",
     [] {
         // Called only to see whether it touches the heap. The constant returned after it
         // satisfies the int signature of Call.
         g_io->SetWarningOutMask();
         return 1;
     }},
    {"GetWarningOutMask",
     [] {
         g_io->GetWarningOutMask();
         return 1;
     }},
    {"GetUniversalIn", [] { return g_io->GetUniversalIn(1, &v1); }},
    {"ClearUniversalIn", [] { return g_io->ClearUniversalIn(2); }},
    {"SetUniversalInMask", [] { return g_io->SetUniversalInMask(1, 1); }},
    {"GetUniversalInMask", [] { return g_io->GetUniversalInMask(1, &v1); }},
    {"SetResetMask", [] { return g_io->SetResetMask(1); }},
    {"GetResetMask", [] { return g_io->GetResetMask(&v1); }},
    {"SetIdeErr", [] { return g_io->SetIdeErr(0); }},
    {"GetIdeErr", [] { return g_io->GetIdeErr(&v1); }},
    {"GetIdeErrHard", [] { return g_io->GetIdeErrHard(0, &v1); }},
    {"StartInsideBuzzer", [] { return g_io->StartInsideBuzzer(440, 100); }},
    {"StopInsideBuzzer", [] { return g_io->StopInsideBuzzer(); }},
    {"ChkInsideBuzzer", [] { return g_io->ChkInsideBuzzer(&v1); }},
    {"GetVoltParam", [] { return g_io->GetVoltParam(4, &v1, &v2); }},
    {"GetCurrentVolt", [] { return g_io->GetCurrentVolt(0, &v1); }},
    {"GetFanParam", [] { return g_io->GetFanParam(8, &v1); }},
    {"GetCurrentFan", [] { return g_io->GetCurrentFan(6, &v1); }},
    {"GetTempParam", [] { return g_io->GetTempParam(9, &v1); }},
    {"GetCurrentTemp", [] { return g_io->GetCurrentTemp(10, &v1); }},
    {"SetWdtCounter", [] { return g_io->SetWdtCounter(255); }},
    {"GetWdtCounter", [] { return g_io->GetWdtCounter(&v1); }},
    {"SetWdtMask", [] { return g_io->SetWdtMask(3, 0); }},
    {"GetWdtMask", [] { return g_io->GetWdtMask(2, &v1); }},
    {"StartWdt", [] { return g_io->StartWdt(); }},
    {"StopWdt", [] { return g_io->StopWdt(); }},
    {"RestartWdt", [] { return g_io->RestartWdt(); }},
    {"RunningWdt", [] { return g_io->RunningWdt(&v1); }},
    {"GetWdtTimeout", [] { return g_io->GetWdtTimeout(&v1); }},
    {"ClearWdtTimeout", [] { return g_io->ClearWdtTimeout(); }},
    {"GetMonitorSetup", [] { return g_io->GetMonitorSetup(11, &v1); }},
    {"GetEvent", [] { return g_io->GetEvent(11, &v1); }},
    {"ClearEvent", [] { return g_io->ClearEvent(11); }},
};

// How the driver answers: nonzero replies so that every converter runs,
// retries, failure, and no handle at all.
enum class Answer { Reply, BusyThenReply, Fails, NoHandle };

// Prepares the fake for one call. This has to happen outside count(), because building the reply
// bytes allocates.
void arrange(Answer a) {
    fake::Kernel &k = fake::Kernel::get();
    // Enough outcomes for the two requests of ClearEvent(11..13).
    for (int i = 0; i < 2; ++i) {
        // The busy outcomes go in ahead of the final one, so each round reads busy first and then
        // the reply. BusyThenReply and NoHandle both take the else branch below and get a normal
        // reply.
        if (a == Answer::BusyThenReply)
            k.busy(2);
        if (a == Answer::Fails)
            k.fail(31);
        else
            k.reply(1, fake::Bytes(16, 0x87));
    }
}

// Gives each instance a readable suffix in place of an index. The array is indexed by the enum
// value, so it must keep the order of Answer: Fails has the value 2 and picks the third name.
std::string answer_name(const ::testing::TestParamInfo<Answer> &info) {
    static const char *names[] = {"Reply", "BusyThenReply", "Fails", "NoHandle"};
    return names[static_cast<int>(info.param)];
}

// Runs each test body once per Answer. The fake kernel is one shared object, so it is reset before
// every test, and EndIoctl drops the global control object afterwards.
class NoAllocation : public ::testing::TestWithParam<Answer> {
protected:
    void SetUp() override { kernel.reset(); }
    // Also runs after ControlObjectMethods, which never calls InitIoctl. Ending without a control
    // object is an accepted case, as the last test of the file shows.
    void TearDown() override { EndIoctl(); }

    // The return value is ignored on purpose: under Fails and NoHandle the call need not succeed,
    // but it still may not touch the heap. Frees are checked too, so releasing an older block
    // would be noticed.
    void expect_none(const Call &c) {
        arrange(GetParam());
        Counts n = count([&] { c.fn(); });
        EXPECT_EQ(n.allocs, 0) << c.name;
        EXPECT_EQ(n.frees, 0) << c.name;
    }

    fake::Kernel &kernel = fake::Kernel::get();
};

TEST_P(NoAllocation, FlatFunctions) {
    InitIoctl();
    if (GetParam() != Answer::NoHandle) {
        // An ASSERT and not an EXPECT, because without a handle the other answers would merely
        // repeat the NoHandle case and pass without testing anything.
        ASSERT_EQ(GetDrvHandle(nullptr), 0);
    }
    for (const Call &c : kFlat)
        expect_none(c);
}

TEST_P(NoAllocation, ControlObjectMethods) {
    CZQ_Ioctl io;
    // Must be set before the loop, since the kMethods entries read the pointer when they are
    // called.
    g_io = &io;
    if (GetParam() != Answer::NoHandle) {
        ASSERT_EQ(io.GetDrvHandle(), 0);
    }
    for (const Call &c : kMethods)
        expect_none(c);
}

// Two tests with four answers each give eight runs, with names ending in the answer, such as
// FlatFunctions/Reply.
INSTANTIATE_TEST_SUITE_P(Answers, NoAllocation,
                         ::testing::Values(Answer::Reply, Answer::BusyThenReply, Answer::Fails,
                                           Answer::NoHandle),
                         answer_name);

// Rejected arguments, and the life of the handle and the objects.
TEST(NoAllocationElsewhere, RejectionsHandlesCopiesAndConverters) {
    fake::Kernel::get().reset();
    int a = 0, b = 0, mv = 0, rpm = 0, c = 0;
    // The objects live inside the lambda, so their constructors, copies and destructors all fall
    // within the counted span.
    Counts n = count([&] {
        CZQ_Ioctl io;
        io.GetDrvHandle();
        // Values just outside those used elsewhere here: item 6 follows the converter loop's last
        // item 5, mask 1 lies below the tables' 2, and event 14 lies above their 13.
        io.GetVoltParam(6, &a, &b);
        io.GetWdtMask(1, &a);
        io.SetWdtCounter(4);
        io.ClearEvent(14);
        io.GetDrvVersion(nullptr, &b);
        CZQ_Ioctl copy(io);
        copy = io;
        CZQ_Volt volt;
        CZQ_Fan fan;
        CZQ_Temp temp;
        // Covers each value a raw byte can take, with six voltage items for every one, which makes
        // 1536 voltage conversions.
        for (int raw = 0; raw < 256; ++raw) {
            for (int item = 0; item < 6; ++item)
                volt.Calc(item, raw, &mv);
            temp.Calc(static_cast<unsigned char>(raw), &c);
        }
        volt.Calc(0, 2000000000, &mv); // beyond the 32-bit range
        // Starts at -1 to include a negative count and runs past 65535, the largest 16-bit value.
        // The loop variable hides the count() function inside this loop.
        for (int count = -1; count < 70000; count += 7)
            fan.Calc(count, &rpm);
        io.CloseDrvHandle();
    });
    EXPECT_EQ(n.allocs, 0);
    EXPECT_EQ(n.frees, 0);
}

// The steps build on each other: the object created by the first InitIoctl is the one kept by the
// second, used by the handle cycle and freed by EndIoctl.
TEST(NoAllocationElsewhere, InitIoctlAllocatesTheOneControlObjectAndEndIoctlFreesIt) {
    fake::Kernel::get().reset();
    Counts init = count([] { InitIoctl(); });
    EXPECT_EQ(init.allocs, 1);
    Counts again = count([] { InitIoctl(); }); // keeps the object it has
    EXPECT_EQ(again.allocs, 0);
    Counts cycle = count([] {
        HANDLE h;
        GetDrvHandle(&h);
        CloseDrvHandle();
    });
    EXPECT_EQ(cycle.allocs, 0);
    Counts end = count([] { EndIoctl(); });
    EXPECT_EQ(end.allocs, 0);
    EXPECT_EQ(end.frees, 1);
    // No control object is left at this point, so both a second EndIoctl and a getter have to
    // return without creating or freeing anything.
    Counts none = count([] {
        EndIoctl();
        GetCurrentTemp(9, &v1);
    });
    // Neither tally can be negative, so a sum of 0 proves that both are 0.
    EXPECT_EQ(none.allocs + none.frees, 0);
}

} // namespace
