#pragma once
// A table read in key order in slices of bounded size, for a driver that holds a query's whole
// result in memory (MySQL's keeps every row of a result until it is freed): each slice is a
// statement of its own, "… where key after the last one read order by key limit n", so that memory
// stays bounded however large the table is.

#include "db/driver.h"

#include <memory>

class TOdbcDriver;

/// The rows of `read` in slices; nullptr when the key cannot be sliced safely (a column that is
/// neither a whole number nor a plain text, such as an ENUM, whose order is not that of its
/// comparisons): the caller then reads the table whole.
std::unique_ptr<TCursor> OpenOdbcSliceCursor(TOdbcDriver& driver, const TKeyedRead& read);
