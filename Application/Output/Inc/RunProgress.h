// The bar of a run over several files shows the run, not the file in hand.
#pragma once

// The bar's value in percent (0 to 100) with file `index` (counted from 1)
// of `count` at `filePercent` percent of its own work: each file fills the
// bar from (index - 1) / count to index / count. A count below 1 counts as
// one file.
double RunProgressPercent(int index, int count, double filePercent);
