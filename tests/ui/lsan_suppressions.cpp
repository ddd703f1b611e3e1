// Under LeakSanitizer: fontconfig keeps a few hundred bytes of its configuration for the life of
// the process once Qt's font database has loaded it; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
