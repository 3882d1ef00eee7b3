#include "host/bitmaps.h"

#include "host/not_ready.h"

namespace host {

void* LockHostBitMap(void*, uintptr_t, BitMapLock*, uintptr_t) {
  HOST_NOT_READY("LockHostBitMap");
}
void UnLockHostBitMap(void*) {
  HOST_NOT_READY("UnLockHostBitMap");
}
uint32_t* ReadHostBitMap(void*, void*, void*, const TagItem*) {
  HOST_NOT_READY("ReadHostBitMap");
}
void FreeHostPixels(void*) {
  HOST_NOT_READY("FreeHostPixels");
}
int32_t RawRectFill(uint32_t*, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t,
                    const TagItem*) {
  HOST_NOT_READY("RawRectFill");
}
int32_t RawWritePixel(uint32_t*, int32_t, int32_t, uint32_t, int32_t, const TagItem*) {
  HOST_NOT_READY("RawWritePixel");
}
int32_t RawLine(uint32_t*, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t, const TagItem*) {
  HOST_NOT_READY("RawLine");
}
void* FindVideoBitmap(const HostHandle*, int32_t) {
  HOST_NOT_READY("FindVideoBitmap");
}

}  // namespace host
