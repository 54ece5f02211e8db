// A reference to an object of another component (an automation object of the
// script or OLE world). Holding the pointer holds one reference.
#pragma once

#include <memory>

class IInterface {
public:
  virtual ~IInterface() = default;
};

using IInterfacePtr = std::shared_ptr<IInterface>;
