/* Built into the sanitizer build only: dlclose leaves every library mapped to
   the end of the program. LeakSanitizer then still sees the memory that an
   unloaded library's data points to, and names the library in its reports;
   after a real dlclose (Mesa's GL driver, closed with the X display) it would
   report that memory as leaked from an unknown module. */
int dlclose(void* handle) {
  (void)handle;
  return 0;
}
