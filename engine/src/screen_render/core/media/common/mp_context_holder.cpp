/*
 * Keeps one process-wide media context; start initialises the new one completely before it takes
 * the old one's place.
 */
#include "core/media/common/mp_context_holder.h"

MPContextHolder& MPContextHolder::instance() {
  static MPContextHolder holder;
  return holder;
}

bool MPContextHolder::start(const MPContextConfig& cfg) {
  auto context = std::make_unique<MPContext>();
  context->init(&cfg);
  context_ = std::move(context);
  return true;
}

void MPContextHolder::stop() { context_.reset(); }
