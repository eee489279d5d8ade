/* A C host of the shared library: the header compiles as C and the exports link and answer. */
#include "ovixcastcode/ovixcastcode.h"

#include <stdio.h>
#include <string.h>

static int g_traces = 0;
static void countTrace(const char* message) {
  (void)message;
  ++g_traces;
}

/* The exit status is the test result: the first failed check prints its reason and returns 1, so
   later checks do not run. */
int main(void) {
  SetCastCodeTraceCallback(countTrace);
  if (CastCodeService_uninit() != 0) {
    fprintf(stderr, "uninit without a start did not return 0\n");
    return 1;
  }
  if (strcmp(CastCodeService_get_castcode(), "") != 0) {
    fprintf(stderr, "a code before any start\n");
    return 1;
  }
  CastCodeInitInfo info;
  /* Zeroing the record gives the fields not set below a defined value instead of leftover stack
     contents. */
  memset(&info, 0, sizeof(info));
  strcpy(info.deviceId, "c-host");
  info.logLevel = 5;
  strcpy(info.serverUri, "not a uri");
  if (CastCodeService_init(&info) != -1) {
    fprintf(stderr, "an unusable URI did not return -1\n");
    return 1;
  }
  CastCodeService_uninit();
  SetCastCodeTraceCallback(NULL);
  /* The calls above must have produced at least one trace, which shows that the callback is
     reached from the library. */
  if (g_traces == 0) {
    fprintf(stderr, "the trace function saw nothing\n");
    return 1;
  }
  return 0;
}
