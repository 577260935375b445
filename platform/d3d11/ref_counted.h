#pragma once
// The reference counting every object behind the declarations shares: one reference at
// creation, destroyed when Release gives the last one back, and no other interfaces to ask for
// unless the object says so.
#include "platform/d3d11/d3d11_interfaces.h"

namespace platform::d3d11 {

template <class Interface>
class RefCounted : public Interface {
 public:
  HRESULT QueryInterface(InterfaceId, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  UINT AddRef() override { return ++references_; }
  UINT Release() override {
    const UINT left = --references_;
    if (left == 0) delete this;
    return left;
  }
  UINT References() const { return references_; }

 private:
  UINT references_ = 1;
};

}  // namespace platform::d3d11
