#pragma once
// The tables of functions of the libraries opened on first use: List(KAVORIN_TABLE_MEMBER) in a
// table's struct declares, for each function of the list, a member of its name and type.

#define KAVORIN_TABLE_MEMBER(Name) decltype(&::Name) Name;
