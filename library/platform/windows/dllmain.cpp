// Library entry, and the DLL's entry point itself: there is no C run time
// to start. The library registers with no host class library and creates
// nothing at load: the control object comes from InitIoctl.
extern "C" int __stdcall DllMain(void *, unsigned long, void *) {
    return 1;
}
