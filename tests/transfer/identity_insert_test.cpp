// SQL Server's identity inserts held by TIdentityInsert: OFF follows ON however the table's copy
// ends, so that the next table's ON is not refused.

#include "recording_driver.h"
#include "transfer/identity_insert.h"
#include "transfer/transaction_handler.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class IdentityInsert : public ::testing::Test {
protected:
    void SetUp() override
    {
        OpenRecording(Connection, Recording);
        Handler.SetConnection(Connection);
    }

    QStringList IdentityStatements() const
    {
        return Recording->Matching(QStringLiteral("^SET IDENTITY_INSERT"));
    }

    std::shared_ptr<TRecording> Recording = std::make_shared<TRecording>();
    TConnection Connection;
    TTransactionHandler Handler;
};

// A table that does not open or has no rows leaves early; one that fails raises.
TEST_F(IdentityInsert, OffFollowsOnHoweverTheTableEnds)
{
    const auto earlyReturn = [this] {
        const TIdentityInsert identity(Handler, QStringLiteral("VNH_ValueMarkers"), true);
        return; // the table did not open
    };
    earlyReturn();
    try {
        const TIdentityInsert identity(Handler, QStringLiteral("VNH_ChangeLogger"), true);
        throw std::runtime_error("the target broke");
    } catch (const std::runtime_error&) {
    }
    {
        const TIdentityInsert identity(Handler, QStringLiteral("VNH_ValueMarkers"), false);
    }
    EXPECT_EQ(
        IdentityStatements(),
        (QStringList{"SET IDENTITY_INSERT VNH_ValueMarkers ON", "SET IDENTITY_INSERT VNH_ValueMarkers OFF",
                     "SET IDENTITY_INSERT VNH_ChangeLogger ON", "SET IDENTITY_INSERT VNH_ChangeLogger OFF"}));
}

TEST_F(IdentityInsert, RefusedStatementsKeepTheRunGoing)
{
    Recording->Refuse(QStringLiteral("ON$"),
                      QStringLiteral("Table 'VNH_ValueMarkers' does not have the identity property"));
    {
        const TIdentityInsert identity(Handler, QStringLiteral("VNH_ValueMarkers"), true);
    }
    EXPECT_EQ(Handler.MessageText(),
              QStringLiteral("Table 'VNH_ValueMarkers' does not have the identity property"));
    EXPECT_EQ(IdentityStatements().size(), 2);

    // A connection that broke on the way out: the error already on its way up is the one that counts.
    Recording->Answers.clear();
    Recording->Refuse(QStringLiteral("OFF$"), QStringLiteral("Communication link failure"), true);
    EXPECT_THROW(
        {
            const TIdentityInsert identity(Handler, QStringLiteral("VNH_ChangeLogger"), true);
            throw std::runtime_error("the copy failed");
        },
        std::runtime_error);
    EXPECT_EQ(IdentityStatements().last(), QStringLiteral("SET IDENTITY_INSERT VNH_ChangeLogger OFF"));
}

} // namespace
