#include "transfer/compare/refused_rows.h"

// Created on first use and shared by every caller.
TRefusedRows& RefusedRows()
{
    static TRefusedRows rows;
    return rows;
}
