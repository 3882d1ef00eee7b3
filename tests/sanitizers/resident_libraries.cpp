// Linked only into programs built with the address sanitizer: libraries opened at run time stay
// loaded to the end, so that the leak checker can name the library each leaked block came from
// and the suppressions of lsan.supp can match it. (Once unloaded, a library's code shows as an
// unknown module.) Each such program loads the plug-in once, so keeping it loaded changes
// nothing else.
extern "C" int dlclose(void*) {
  return 0;
}
