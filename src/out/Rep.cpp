// The reporter's choice (text or JSON) and what both forms share.
#include "Rep.h"

#include "Con.h"
#include "Jsn.h"
#include "SO.h"
#include "Utils.h"

namespace Rep {

TReporter* rep = &Text();

namespace {
bool done = false;
const Rec::TDataDesc defaults = {};
}  // namespace

const Rec::TDataDesc* cfg = &defaults;

void Configure(const Rec::TDataDesc& d) {
  cfg = &d;
}

void WrBanner(SO::TBuffer& b, const Rec::TDataDesc& d) {
  SO::WrStr(b, d.prg, sizeof d.prg);
  SO::WrStr(b, " v");
  SO::WrLngCard(b, d.ver, 1);
  SO::WrStr(b, " (");
  SO::WrStr(b, d.ext, sizeof d.ext);
  SO::WrStr(b, "): ZTM file reader.");
}

void Choose(bool json, int table) {
  rep = table != 0 ? &Table(table == 2) : json ? &Json() : &Text();
  if (table != 0) TextToErr();  // standard output holds the table alone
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
