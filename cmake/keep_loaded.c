/* Preloaded into every test of a sanitizer build: a dlclose that leaves the library loaded,
   so LeakSanitizer can still name the drivers SDL loads and unloads (Mesa's among them) when it
   reports at exit. Built without sanitizers: it is also preloaded into the programs the tests
   start. */
int dlclose(void* handle);

int dlclose(void* handle) {
    (void)handle;
    return 0;
}
