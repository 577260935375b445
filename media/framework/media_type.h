#pragma once
// Media types as the framework owns them: the record, whose format block (task memory) and
// owner object the holder owns, with its copies, equality and pattern matching.
#include "platform/com/dshow_api.h"

namespace ZiDiv {

using MediaTypeHolder = platform::dshow::AM_MEDIA_TYPE;

void InitMediaTypeHolder(MediaTypeHolder* holder);
void FreeMediaTypeHolder(MediaTypeHolder* holder);
// A failed copy leaves the target with no format block and no owner object.
platform::com::HRESULT CopyMediaTypeHolder(MediaTypeHolder* target, const MediaTypeHolder* source);
MediaTypeHolder* CloneMediaTypeToTask(const MediaTypeHolder* source);
void DeleteTaskMediaType(MediaTypeHolder* type);
bool MediaTypesEqual(const MediaTypeHolder* a, const MediaTypeHolder* b);
bool IsMediaTypePattern(const MediaTypeHolder* type);
bool MediaTypeMatchesPattern(const MediaTypeHolder* type, const MediaTypeHolder* pattern);

}  // namespace ZiDiv
