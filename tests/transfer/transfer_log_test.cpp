// The events of tables copied at once come back in the list's order; the run's other events stay.

#include "transfer/transfer_log.h"

#include <gtest/gtest.h>

TEST(OrderCopyEvents, SortsEachStretchOfCopyEventsByTheListAndKeepsEachTablesOrder)
{
    using K = TLogEventKind;
    std::vector<TLogEvent> events = {{K::TableNotOpened, "X", "x", {}},  {K::RowFailed, "B", "b1", {}},
                                     {K::ColumnsLeftOut, "A", "a1", {}}, {K::RowFailed, "B", "b2", {}},
                                     {K::RowFailed, "A", "a2", {}},      {K::ResumeMismatch, "A", "m", {}},
                                     {K::SequenceFailed, "C", "c1", {}}, {K::RowFailed, "Z", "z1", {}},
                                     {K::RowFailed, "A", "a3", {}},      {K::RunFailed, "", "end", {}}};
    OrderCopyEvents(events, {"A", "B", "C"});
    QStringList texts;
    for (const TLogEvent& event : events)
        texts << event.Text;
    // A table not on the list goes after the listed ones of its stretch.
    EXPECT_EQ(texts, QStringList({"x", "a1", "a2", "b1", "b2", "m", "a3", "c1", "z1", "end"}));
}
