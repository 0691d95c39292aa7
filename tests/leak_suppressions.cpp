// Leaks inside the libraries we link, not ours, for the leak checker of the
// sanitizer build (which asks for this function when it is defined):
// libx265 keeps a few blocks of every encoder it opens (its frame filter's)
// after the encoder is closed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
