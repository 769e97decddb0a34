/*
 * Holds the reporter every module writes through, text until Choose picks JSON, and initializes
 * the modules the reporters use, once.
 */
#include "Rep.h"

#include "Con.h"
#include "Jsn.h"
#include "SO.h"
#include "Utils.h"

namespace Rep {

TReporter* rep = &Text();

namespace {
bool done = false;
}  // namespace

void Choose(bool json) {
  rep = json ? &Json() : &Text();
}

void InitModule() {
  if (done) return;
  done = true;
  Con::InitModule();
  SO::InitModule();
  Utils::InitModule();
  Jsn::InitModule();
}

}  // namespace Rep
