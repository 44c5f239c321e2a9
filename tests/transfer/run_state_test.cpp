// The run's state on disk: a record cut short by a crash is not taken; the one before it is.

#include "transfer/run_state.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

TEST(RunState, ARecordCutShortLeavesTheOneBeforeIt)
{
    QTemporaryDir dir;
    TRunState state(dir.path(), QStringLiteral("a.vdbcfg"), QStringLiteral("b.vdbcfg"),
                    {QStringLiteral("VNH_A;+"), QStringLiteral("VNH_B")});
    state.Tables[0].Committed = 100;
    state.Tables[0].Position = {QVariant(qlonglong(123456789012345LL)),
                                QVariant(QStringLiteral("Schlüssel 𝄞"))};
    state.Save({{TLogEventKind::RowFailed, QStringLiteral("VNH_A"), QStringLiteral("abgelehnt"),
                 QStringLiteral("23514")}});
    state.Tables[0].Committed = 200;
    state.Save();

    std::optional<TRunState> loaded = TRunState::Load(dir.path());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->Tables[0].Committed, 200);
    EXPECT_EQ(loaded->Tables[0].Position, state.Tables[0].Position);
    ASSERT_EQ(loaded->Events.size(), 1u);
    EXPECT_EQ(LogLine(loaded->Events[0]), QStringLiteral("VNH_A: abgelehnt"));
    EXPECT_EQ(loaded->Events[0].SqlState, QStringLiteral("23514"));

    // The newest record torn in the middle of its slot, as a kill inside the write leaves it.
    QFile file(TRunState::StatePath(dir.path()));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray bytes = file.readAll();
    const qsizetype slot = bytes.size() / 2;
    const qsizetype newest = bytes.left(slot).contains("\"committed\":\"200\"") ? 0 : slot;
    file.seek(newest + 40);
    file.write(QByteArray(20, ' '));
    file.close();
    loaded = TRunState::Load(dir.path());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->Tables[0].Committed, 100);

    state.Finish();
    EXPECT_FALSE(TRunState::Load(dir.path()).has_value());
}
