#pragma once
#include <memory>

#include "core/media/common/mp_context.h"

// Holds the one media context of a started engine.
class MPContextHolder {
 public:
  static MPContextHolder& instance();

  // Always true; a context still held is replaced.
  bool start(const MPContextConfig& cfg);
  // Harmless when nothing is held.
  void stop();

  const MPContext* context() const { return context_.get(); }
  MPContext* context() { return context_.get(); }

 private:
  std::unique_ptr<MPContext> context_;
};
