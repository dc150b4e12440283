// External functions declared by library file and function name, bound at
// their first call.
//
// Each declaration keeps its own entry address, empty until the function is
// first called. That call loads the library (once per file name, shared by
// all declarations that name it), looks the function up by its plain name
// and keeps the address; a function that is never called is never looked up,
// so a library that lacks it still serves the others.
#pragma once

#include <string>
#include <vector>

#ifdef _WIN32
#define FORMRT_STDCALL __stdcall
#else
#define FORMRT_STDCALL
#endif

namespace formrt {

// Where libraries come from: the operating system in the program, a fake in
// the tests.
class Loader {
public:
    virtual ~Loader() = default;
    // The loaded library, or null when it cannot be found or loaded.
    virtual void *load(const std::string &library) = 0;
    // The function's address, or null when the library has no such export.
    virtual void *find(void *library, const std::string &function) = 0;
};

// Until a loader is set, every library counts as missing.
void set_loader(Loader *loader);

class DeclaredBase;

// Forgets every loaded library and every bound address, as at start. For
// tests, which run many programs' lifetimes in one process.
void unbind_all();

// A code module: a named group of declarations, kept in declaration order.
class Module {
public:
    explicit Module(const char *name);
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    const std::string &name() const { return name_; }
    const std::vector<DeclaredBase *> &declarations() const { return declarations_; }

private:
    friend class DeclaredBase;
    std::string name_;
    std::vector<DeclaredBase *> declarations_;
};

class DeclaredBase {
public:
    DeclaredBase(Module &module, const char *library, const char *function);
    DeclaredBase(const DeclaredBase &) = delete;
    DeclaredBase &operator=(const DeclaredBase &) = delete;

    const std::string &library() const { return library_; }
    const std::string &function() const { return function_; }
    bool bound() const { return address_ != nullptr; }

protected:
    // The cached address; binds it first if need be. Raises RuntimeError for
    // a missing library or entry point, leaving the cache empty.
    void *address();

private:
    friend void unbind_all();
    std::string library_;
    std::string function_;
    void *address_ = nullptr;
};

template <typename Signature> class Declared;

template <typename R, typename... Args> class Declared<R(Args...)> : public DeclaredBase {
public:
    using DeclaredBase::DeclaredBase;

    R operator()(Args... args) {
        using Entry = R(FORMRT_STDCALL *)(Args...);
        return reinterpret_cast<Entry>(address())(args...);
    }
};

} // namespace formrt
