// For the fully static veskor-cli: a program linked whole loads no shared library. ICU's plugin
// loader is the one caller of dlopen, and the link sends it here (--wrap=dlopen), so glibc's
// static dlopen, which needs the shared libraries of the very glibc it was linked with at run
// time, is never linked in.

extern "C" void* __wrap_dlopen(const char* /*file*/, int /*mode*/) { return nullptr; }
