// Page: the run's report page (--report=FILE): the collector put in front
// of the run's reporter at start, and at the end the references of the
// files worth a plot sampled and the page written.
#ifndef ZTMSCN_PAGE_H
#define ZTMSCN_PAGE_H

namespace Page {

// Whether the run writes a page.
bool On();
// Puts the collector in front of the run's reporter (before anything is
// told) and has the walks count payload lengths.
void Start();
// After the total: writes the page; false (an error told on standard
// error, naming the file) when it could not.
bool Finish();

}  // namespace Page

#endif
