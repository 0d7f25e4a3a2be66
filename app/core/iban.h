// Bank account arithmetic: separators, the ISO 7064 mod-97 check of IBANs (ISO 13616), IBANs built
// from national account codes, SEPA creditor identifiers, bank lookup and text cleaning for bank files.
#pragma once

#include <QString>

namespace vx {

class DataSet;

// s without ".", "-", "/", "*" and spaces.
QString RemoveEspecialChars(const QString& s);

// The number written by the digits of vIban, modulo 97 (0..96), computed digit by digit, so any
// length works. A character that is not a digit raises vx::rtl::EConvertError.
int Mod97(const QString& vIban);

// True when sIBAN, separators removed, is two letters A-Z, two digits and 1..30 further digits or
// upper-case letters, and passes the mod-97 check. Anything else (lower case, other characters,
// too short or too long, empty) answers false.
bool vxValidateIBAN(const QString& sIBAN);

// The IBAN of a national account code: country, two check digits, account. A text that is 23 or
// more characters long once separators are removed is taken as an IBAN already and returned so.
// Characters other than digits and upper-case letters raise vx::rtl::EConvertError.
QString vxSEPAIBAN(const QString& sCCC, const QString& sPais);

// The SEPA creditor identifier: country, check digits, business suffix and tax number. Characters
// other than digits and upper-case letters, or a number form beyond 64 bits, raise
// vx::rtl::EConvertError.
QString vxSEPABIC(const QString& sNIF, const QString& sPais, const QString& sSufijo);

// The BIC of the account's bank from the open bank directory query (SELECT * FROM BANCOS): the
// bank code is characters 1-4 of a national account code, 5-8 of an IBAN. The query is left on the
// bank's row when found (callers read its other columns right after); empty text when not.
QString vxGetSWIFT(DataSet& QueryBancos, const QString& sCCC);

// The tick of the data module's TimerIBAN (after the timer is disabled): fills `BIC`, and
// `Entidad` when the dataset has that column, of a dataset already in edit state from the bank of
// the account. Nothing is written when the bank is unknown.
void TimerIBANTimer(DataSet& QueryBancos, DataSet& dataset, const QString& account);

// Text prepared for a bank file: Spanish letters to plain ones, "*" removed, ordinals to ".",
// and the XML special characters as entities.
QString RemoveSpanishChars(const QString& s);

}  // namespace vx
