// Base of objects that implement interfaces (abstract classes) without
// reference counting: taking or dropping an interface never frees the
// object; its owner frees it explicitly. Asking an object for an interface
// is a dynamic_cast, which gives nullptr when the class does not implement it.
#pragma once

class TqxObjectWithInterfaces {
public:
  virtual ~TqxObjectWithInterfaces() = default;
};
