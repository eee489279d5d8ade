/* The public header must compile as C, with its layout checks, and give C the same layout. */
#include "ovixcast.h"

size_t ovixcastConfigSizeInC(void) { return sizeof(OvixCastConfig); }
size_t ovixcastCallbacksOffsetInC(void) { return offsetof(OvixCastConfig, callbacks); }
