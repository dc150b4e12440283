#include "declare.h"

#include "error.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace formrt {

namespace {

struct Bindings {
    Loader *loader = nullptr;
    // Keyed by lower-cased file name: file names on Windows ignore case, so
    // "ZQ_Ioc.dll" and "ZQ_IOC.DLL" are one library.
    std::map<std::string, void *> libraries;
    std::vector<DeclaredBase *> all;
};

// Declarations are globals of other translation units, so the registry must
// exist before the first of them is constructed.
Bindings &bindings() {
    static Bindings b;
    return b;
}

std::string file_key(const std::string &library) {
    std::string key = library;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

} // namespace

void set_loader(Loader *loader) {
    bindings().loader = loader;
}

Module::Module(const char *name) : name_(name) {}

DeclaredBase::DeclaredBase(Module &module, const char *library, const char *function)
    : library_(library), function_(function) {
    module.declarations_.push_back(this);
    bindings().all.push_back(this);
}

void *DeclaredBase::address() {
    if (address_)
        return address_;
    Bindings &b = bindings();
    void *&library = b.libraries[file_key(library_)];
    if (!library && b.loader)
        library = b.loader->load(library_);
    if (!library || !b.loader)
        throw library_not_found(library_);
    void *found = b.loader->find(library, function_);
    if (!found)
        throw entry_point_not_found(function_, library_);
    address_ = found;
    return address_;
}

void unbind_all() {
    Bindings &b = bindings();
    b.libraries.clear();
    for (DeclaredBase *d : b.all)
        d->address_ = nullptr;
}

} // namespace formrt
