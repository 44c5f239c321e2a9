#pragma once
// A test run once for every pair of database systems: one database of each, or skipped with the
// reason a system is not available.

#include "e2e_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

using TSystemPair = std::pair<TE2ESystem, TE2ESystem>;

class TSystemPairTest : public ::testing::TestWithParam<TSystemPair> {
protected:
    void SetUp() override
    {
        for (TE2ESystem system : {GetParam().first, GetParam().second}) {
            if (QString reason = UnavailableReason(system); !reason.isEmpty())
                GTEST_SKIP() << reason.toStdString();
        }
        Src = std::make_unique<TE2EDatabase>(GetParam().first);
        Dst = std::make_unique<TE2EDatabase>(GetParam().second);
    }

    std::unique_ptr<TE2EDatabase> Src;
    std::unique_ptr<TE2EDatabase> Dst;
};
