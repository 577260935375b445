/*
 * Manages the contents of media type records and compares them. A record owns its format block and
 * one reference on pUnk, so copying makes a new block and adds a reference, and freeing gives both
 * back. CloneMediaTypeToTask also allocates the record itself, which DeleteTaskMediaType releases
 * after its contents.
 */
#include "media/framework/media_type.h"

#include <cstring>

namespace ZiDiv {

using namespace platform::com;

void InitMediaTypeHolder(MediaTypeHolder* holder) {
  // Overwrites the pointers without freeing them, so it is meant for a raw or already freed
  // record.
  std::memset(holder, 0, sizeof(*holder));
  holder->bFixedSizeSamples = 1;
  holder->lSampleSize = 1;
}

void FreeMediaTypeHolder(MediaTypeHolder* holder) {
  // The length, not the pointer, says whether there is a block to free. Clearing both fields makes
  // a second call harmless.
  if (holder->cbFormat != 0) {
    CoTaskMemFree(holder->pbFormat);
    holder->cbFormat = 0;
    holder->pbFormat = nullptr;
  }
  if (holder->pUnk != nullptr) {
    holder->pUnk->Release();
    holder->pUnk = nullptr;
  }
}

// Whatever the target owned is overwritten, so free it first; target and source must be different
// records.
HRESULT CopyMediaTypeHolder(MediaTypeHolder* target, const MediaTypeHolder* source) {
  *target = *source;
  if (source->cbFormat != 0) {
    target->pbFormat = static_cast<uint8_t*>(CoTaskMemAlloc(source->cbFormat));
    if (target->pbFormat == nullptr) {
      target->cbFormat = 0;
      // The copy took no reference of its own: the target must not release the source's object.
      target->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
  }
  if (target->pUnk != nullptr) target->pUnk->AddRef();
  return S_OK;
}

MediaTypeHolder* CloneMediaTypeToTask(const MediaTypeHolder* source) {
  auto* block = static_cast<MediaTypeHolder*>(CoTaskMemAlloc(sizeof(MediaTypeHolder)));
  if (block == nullptr) return nullptr;
  if (CopyMediaTypeHolder(block, source) != S_OK) {
    // A failed copy owns nothing, so only the record has to go.
    CoTaskMemFree(block);
    return nullptr;
  }
  return block;
}

void DeleteTaskMediaType(MediaTypeHolder* type) {
  if (type == nullptr) return;
  FreeMediaTypeHolder(type);
  CoTaskMemFree(type);
}

bool MediaTypesEqual(const MediaTypeHolder* a, const MediaTypeHolder* b) {
  // Sample size and the flag fields take no part in the comparison.
  if (a->majortype != b->majortype || a->subtype != b->subtype || a->formattype != b->formattype) return false;
  if (a->cbFormat != b->cbFormat) return false;
  return a->cbFormat == 0 || std::memcmp(a->pbFormat, b->pbFormat, a->cbFormat) == 0;
}

bool IsMediaTypePattern(const MediaTypeHolder* type) {
  // A null subtype alone does not count, although MediaTypeMatchesPattern treats it as a wildcard.
  return type->majortype == GUID_NULL || type->formattype == GUID_NULL;
}

bool MediaTypeMatchesPattern(const MediaTypeHolder* type, const MediaTypeHolder* pattern) {
  if (pattern->majortype != GUID_NULL && pattern->majortype != type->majortype) return false;
  if (pattern->subtype != GUID_NULL && pattern->subtype != type->subtype) return false;
  // With no format type in the pattern, the type's format block is not looked at.
  if (pattern->formattype == GUID_NULL) return true;
  if (pattern->formattype != type->formattype || pattern->cbFormat != type->cbFormat) return false;
  return type->cbFormat == 0 || std::memcmp(type->pbFormat, pattern->pbFormat, type->cbFormat) == 0;
}

}  // namespace ZiDiv
