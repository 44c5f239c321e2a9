#pragma once
// A provider that records what it is sent and answers queries from a script: for systems whose
// server cannot run here (SQL Server, Oracle, Firebird), the statements the engine sends are what
// a test can check.

#include "db/connection.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

struct TRecording {
    /// What a statement or query that matches `Pattern` (the first that does) gets: rows of values
    /// (a query), or the error `Error` (anything).
    struct TAnswer {
        QRegularExpression Pattern;
        std::vector<std::vector<QVariant>> Rows{};
        QString Error{};
        bool ConnectionBroken = false;
    };
    std::vector<TAnswer> Answers;
    /// Every statement and query, in order, with "commit" and "rollback" of explicit transactions.
    QStringList Sent;

    void Answer(const QString& pattern, std::vector<std::vector<QVariant>> rows)
    {
        Answers.push_back(
            {QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption), std::move(rows)});
    }
    void Refuse(const QString& pattern, const QString& error, bool connectionBroken = false)
    {
        Answers.push_back({QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption),
                           {},
                           error,
                           connectionBroken});
    }
    /// The sent lines that match `pattern`.
    QStringList Matching(const QString& pattern) const
    {
        return Sent.filter(QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));
    }
};

/// Opens `connection` on a recording provider of its own that writes into `recording`.
void OpenRecording(TConnection& connection, const std::shared_ptr<TRecording>& recording);
