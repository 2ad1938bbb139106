#!/usr/bin/env python3
"""Writes src/platform/os/os_locale_tables.inc, the language and country tables
as C++ row initialisers, and src/libs/system/system_locale_constants.inc, the
LANGUAGE_ and COUNTRY_ constants named after those rows, in number order.

The rows are typed in below once, in table order, in the compact form they
are described in:
  languages with a native name:    id "code" "native" "english", ...
  languages without a native name: id code english, ...
  countries:                       id CODE2 CODE3 CONSTANTSUFFIX, ...
The output is committed; run this again only when the rows change:
  python3 tools/gen_locale_tables.py [--out DIR]
(--out writes both files flat into DIR; a test does that and compares them
with the committed ones).
"""
import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLES_OUTPUT = "src/platform/os/os_locale_tables.inc"
CONSTANTS_OUTPUT = "src/libs/system/system_locale_constants.inc"
# The numbers that no row carries.
LANGUAGE_UNKNOWN = 18
COUNTRY_UNKNOWN = 38

NATIVE_ROWS = """
8 "da" "dansk" "danish", 1 "de" "deutsch" "german", 0 "en" "english" "english", 5 "es" "español"
"spanish", 4 "fr" "français" "french", 13 "el" "greek" "greek", 3 "it" "italiano" "italian", 12
"hu" "magyar" "hungarian", 2 "nl" "nederlands" "dutch", 10 "no" "norsk" "norwegian", 11 "pl"
"polski" "polish", 6 "pt" "português" "portuguese", 9 "fi" "suomi" "finnish", 7 "sv" "svenska"
"swedish", 15 "tr" "türkçe" "turkish", 14 "cs" "čeština" "czech", 16 "hr" "hrvatski" "croatian"
"""

PLAIN_ROWS = """
17 ru russian, 19 ab abkhazian, 20 aa afar, 21 af afrikaans, 22 ak akan, 23 sq albanian, 24 am
amharic, 25 ar arabic, 26 an aragonese, 27 hy armenian, 28 as assamese, 29 av avaric, 30 ae
avestan, 31 ay aymara, 32 az azerbaijani, 33 bm bambara, 34 ba bashkir, 35 eu basque, 36 be
belarusian, 37 bn bengali, 38 bh bihari, 39 bi bislama, 40 bs bosnian, 41 br breton, 42 bg
bulgarian, 43 my burmese, 44 ca catalan, 45 ch chamorro, 46 ce chechen, 47 ny chichewa, 48 zh
chinese, 49 cv chuvash, 50 kw cornish, 51 co corsican, 52 cr cree, 53 dv divehi, 54 dz dzongkha,
55 eo esperanto, 56 et estonian, 57 ee ewe, 58 fo faroese, 59 fj fijian, 60 ff fulah, 61 gl
galician, 62 ka georgian, 63 kl greenlandic, 64 gn guarani, 65 gu gujarati, 66 ht haitian, 67 ha
hausa, 68 he hebrew, 69 hz herero, 70 hi hindi, 71 ho hirimotu, 72 ia interlingua, 73 id
indonesian, 74 ie interlingue, 75 ga irish, 76 ig igbo, 77 ik inupiaq, 78 io ido, 79 is
icelandic, 80 iu inuktitut, 81 ja japanese, 82 jv javanese, 83 kn kannada, 84 kr kanuri, 85 ks
kashmiri, 86 kk kazakh, 87 km centralkhmer, 88 ki kikuyu, 89 rw kinyarwanda, 90 ky kirghiz, 91
kv komi, 92 kg kongo, 93 ko korean, 94 ku kurdish, 95 kj kuanyama, 96 la latin, 97 lb
luxembourgish, 98 lg ganda, 99 li limburgan, 100 ln lingala, 101 lo lao, 102 lt lithuanian, 103
lu lubakatanga, 104 lv latvian, 105 gv manx, 106 mk macedonian, 107 mg malagasy, 108 ms malay,
109 ml malayalam, 110 mt maltese, 111 mi maori, 112 mr marathi, 113 mh marshallese, 114 mn
mongolian, 115 na nauru, 116 nv navajo, 117 nd northndebele, 118 ne nepali, 119 ng ndonga, 120
nb norwegianbokmal, 121 nn norwegiannynorsk, 122 ii sichuanyi, 123 nr southndebele, 124 oc
occitan, 125 oj ojibwa, 126 cu churchslavic, 127 om oromo, 128 or oriya, 129 os ossetian, 130 pa
panjabi, 131 pi pali, 132 fa persian, 133 ps pashto, 134 qu quechua, 135 rm romansh, 136 rn
rundi, 137 ro romanian, 138 sa sanskrit, 139 sc sardinian, 140 sd sindhi, 141 se northernsami,
142 sm samoan, 143 sg sango, 144 sr serbian, 145 gd gaelic, 146 sn shona, 147 si sinhala, 148 sk
slovak, 149 sl slovenian, 150 so somali, 151 st southernsotho, 152 su sundanese, 153 sw swahili,
154 ss swati, 155 ta tamil, 156 te telugu, 157 tg tajik, 158 th thai, 159 ti tigrinya, 160 bo
tibetan, 161 tk turkmen, 162 tl tagalog, 163 tn tswana, 164 to tonga, 165 ts tsonga, 166 tt
tatar, 167 tw twi, 168 ty tahitian, 169 ug uighur, 170 uk ukrainian, 171 ur urdu, 172 uz uzbek,
173 ve venda, 174 vi vietnamese, 175 wa walloon, 176 cy welsh, 177 wo wolof, 178 fy
westernfrisian, 179 xh xhosa, 180 yi yiddish, 181 yo yoruba, 182 za zhuang, 183 zu zulu
"""

COUNTRY_ROWS = """
36 AD AND ANDORRA, 2 AU AUS AUSTRALIA, 34 AT AUT AUSTRIA, 3 BE BEL BELGIUM, 4 BG BGR BULGARIA, 5
BR BRA BRAZIL, 6 CA CAN CANADA, 29 CH CHE SWITZERLAND, 7 CZ CZE CZECHREPUBLIC, 8 DK DNK DENMARK,
9 DE DEU GERMANY, 10 ES ESP SPAIN, 30 FI FIN FINLAND, 11 FR FRA FRANCE, 0 GB GBR UK, 0 UK GBR
UK, 12 GR GRE GREECE, 13 IT ITA ITALY, 33 IE IRL IRELAND, 35 IS ISL ICELAND, 14 LI LIE
LIECHTENSTEIN, 15 LT LTU LITHUANIA, 16 LU LUX LUXEMBOURG, 17 HU HUN HUNGARY, 18 MT MLT MALTA, 19
MC MCO MONACO, 20 NL NLD NETHERLANDS, 21 NO NOR NORWAY, 22 PL POL POLAND, 23 PT PRT PORTUGAL, 24
RO ROU ROMANIA, 25 RU RUS RUSSIA, 26 SM SMR SANMARINO, 31 SE SWE SWEDEN, 27 SK SVK SLOVAKIA, 28
SI SVN SLOVENIA, 32 TR TUR TURKEY, 37 UA UKR UKRAINE, 1 US USA USA, 39 AF AFG AFGHANISTAN, 40 AX
ALA ALANDISLANDS, 41 AL ALB ALBANIA, 42 DZ DZA ALGERIA, 43 AS ASM AMERICANSAMOA, 44 AO AGO
ANGOLA, 45 AI AIA ANGUILLA, 46 AQ ATA ANTARCTICA, 47 AG ATG ANTIGUAANDBARBUDA, 48 AR ARG
ARGENTINA, 49 AM ARM ARMENIA, 50 AW ABW ARUBA, 51 AZ AZE AZERBAIJAN, 52 BS BHS BAHAMAS, 53 BH
BHR BAHRAIN, 54 BD BGD BANGLADESH, 55 BB BRB BARBADOS, 56 BY BLR BELARUS, 57 BZ BLZ BELIZE, 58
BJ BEN BENIN, 59 BM BMU BERMUDA, 60 BT BTN BHUTAN, 61 BO BOL BOLIVIA, 62 BQ BES BESISLANDS, 63
BA BIH BOSNIAANDHERZEGOVINA, 64 BW BWA BOTSWANA, 65 BV BVT BOUVETISLAND, 66 BN BRN BRUNEI, 67 BF
BFA BURKINAFASO, 68 BI BDI BURUNDI, 71 CV CPV CAPEVERDE, 69 KH KHM CAMBODIA, 70 CM CMR CAMEROON,
72 KY CYM CAYMANISLANDS, 73 CF CAF CENTRALAFRICANREPUBLIC, 74 TD TCD CHAD, 75 CL CHL CHILE, 76
CN CHN CHINA, 77 CX CXR CHRISTMASISLAND, 78 CC CCK COCOSISLANDS, 79 CO COL COLOMBIA, 80 KM COM
COMOROS, 81 CG COG CONGO, 82 CK COK COOKISLANDS, 83 CR CRI COSTARICA, 85 HR HRV CROATIA, 86 CU
CUB CUBA, 87 CW CUW CURACAO, 88 CY CYP CYPRUS, 89 DJ DJI DJIBOUTI, 90 DM DMA DOMINICA, 91 DO DOM
DOMINICANREPUBLIC, 92 CD COD DRCONGO, 93 EC ECU ECUADOR, 94 EG EGY EGYPT, 95 SV SLV ELSALVADOR,
96 GQ GNQ EQUATORIALGUINEA, 97 ER ERI ERITREA, 98 EE EST ESTONIA, 99 ET ETH ETHIOPIA, 100 FK FLK
FALKLANDISLANDS, 101 FO FRO FAROEISLANDS, 102 FJ FJI FIJI, 103 GF GUF FRENCHGUIANA, 104 PF PYF
FRENCHPOLYNESIA, 105 GA GAB GABON, 106 GM GMB GAMBIA, 107 GE GEO GEORGIA, 108 GH GHA GHANA, 109
GI GIB GIBRALTAR, 110 GL GRL GREENLAND, 111 GD GRD GRENADA, 112 GP GLP GUADELOUPE, 113 GU GUM
GUAM, 114 GT GTM GUATEMALA, 115 GG GGY GUERNSEY, 116 GN GIN GUINEA, 117 GW GNB GUINEABISSAU, 118
GY GUY GUYANA, 119 HT HTI HAITI, 120 VA VAT HOLYSEE, 121 HN HND HONDURAS, 122 HK HKG HONGKONG,
123 IN IND INDIA, 124 ID IDN INDONESIA, 125 IR IRN IRAN, 126 IQ IRQ IRAQ, 127 IM IMN ISLEOFMAN,
128 IL ISR ISRAEL, 84 CI CIV IVORYCOAST, 129 JM JAM JAMAICA, 130 JP JPN JAPAN, 131 JE JEY
JERSEY, 132 JO JOR JORDAN, 133 KZ KAZ KAZAKHSTAN, 134 KE KEN KENYA, 135 KI KIR KIRIBATI, 136 KP
PRK NORTHKOREA, 137 KR KOR SOUTHKOREA, 138 KW KWT KUWAIT, 139 KG KGZ KYRGYZSTAN, 140 LA LAO
LAOS, 141 LV LVA LATVIA, 142 LB LBN LEBANON, 143 LS LSO LESOTHO, 144 LR LBR LIBERIA, 145 LY LBY
LIBYA, 146 MO MAC MACAO, 147 MK MKD MACEDONIA, 148 MG MDG MADAGASCAR, 149 MW MWI MALAWI, 150 MY
MYS MALAYSIA, 151 MV MDV MALDIVES, 152 ML MLI MALI, 153 MH MHL MARSHALLISLANDS, 154 MQ MTQ
MARTINIQUE, 155 MR MRT MAURITANIA, 156 MU MUS MAURITIUS, 157 YT MYT MAYOTTE, 158 MX MEX MEXICO,
159 FM FSM MICRONESIA, 160 MD MDA MOLDOVA, 161 MN MNG MONGOLIA, 162 ME MNE MONTENEGRO, 163 MS
MSR MONTSERRAT, 164 MA MAR MOROCCO, 165 MZ MOZ MOZAMBIQUE, 166 MM MMR MYANMAR, 167 NA NAM
NAMIBIA, 168 NR NRU NAURU, 169 NP NPL NEPAL, 170 NC NCL NEWCALEDONIA, 171 NZ NZL NEWZEALAND, 172
NI NIC NICARAGUA, 173 NE NER NIGER, 174 NG NGA NIGERIA, 175 NU NIU NIUE, 176 NF NFK
NORFOLKISLAND, 177 OM OMN OMAN, 178 PK PAK PAKISTAN, 179 PW PLW PALAU, 180 PS PSE PALESTINE, 181
PA PAN PANAMA, 182 PG PNG PAPUANEWGUINEA, 183 PY PRY PARAGUAY, 184 PE PER PERU, 185 PH PHL
PHILIPPINES, 186 PN PCN PITCAIRN, 187 PR PRI PUERTORICO, 188 QA QAT QATAR, 189 RE REU REUNION,
190 RW RWA RWANDA, 191 BL BLM SAINTBARTHELEMY, 192 SH SHN SAINTHELENA, 193 KN KNA
SAINTKITTSANDNEVIS, 194 LC LCA SAINTLUCIA, 195 VC VCT SAINTVINCENT, 196 WS WSM SAMOA, 197 ST STP
SAOTOMEANDPRINCIPE, 198 SA SAU SAUDIARABIA, 199 SN SEN SENEGAL, 200 RS SRB SERBIA, 201 SC SYC
SEYCHELLES, 202 SL SLE SIERRALEONE, 203 SG SGP SINGAPORE, 204 SB SLB SOLOMONISLANDS, 205 SO SOM
SOMALIA, 206 ZA ZAF SOUTHAFRICA, 207 SS SSD SOUTHSUDAN, 208 LK LKA SRILANKA, 209 SD SDN SUDAN,
210 SR SUR SURINAME, 211 SZ SWZ SWAZILAND, 212 SY SYR SYRIA, 213 TW TWN TAIWAN, 214 TJ TJK
TAJIKISTAN, 215 TZ TZA TANZANIA, 216 TH THA THAILAND, 217 TL TLS TIMOR, 218 TG TGO TOGO, 219 TO
TON TONGA, 220 TT TTO TRINIDADANDTOBAGO, 221 TN TUN TUNISIA, 222 TM TKM TURKMENISTAN, 223 TV TUV
TUVALU, 224 UG UGA UGANDA, 225 AE ARE UAE, 226 UY URY URUGUAY, 227 UZ UZB UZBEKISTAN, 228 VU VUT
VANUATU, 229 VE VEN VENEZUELA, 230 VN VNM VIETNAM, 231 YE YEM YEMEN, 232 ZM ZMB ZAMBIA
"""

LANGUAGE_COUNT = 183
COUNTRY_COUNT = 233


def items(text):
    return [item.strip() for item in " ".join(text.split()).split(", ") if item.strip()]


def parse_languages():
    rows = []
    for item in items(NATIVE_ROWS):
        m = re.fullmatch(r'(\d+) "([a-z]{2})" "([^"]+)" "([a-z]+)"', item)
        if not m:
            sys.exit("bad language row: " + item)
        rows.append((int(m.group(1)), m.group(2), m.group(3), m.group(4)))
    for item in items(PLAIN_ROWS):
        m = re.fullmatch(r"(\d+) ([a-z]{2}) ([a-z]+)", item)
        if not m:
            sys.exit("bad language row: " + item)
        rows.append((int(m.group(1)), m.group(2), None, m.group(3)))
    return rows


def parse_countries():
    rows = []
    for item in items(COUNTRY_ROWS):
        m = re.fullmatch(r"(\d+) ([A-Z]{2}) ([A-Z]{3}) ([A-Z]+)", item)
        if not m:
            sys.exit("bad country row: " + item)
        rows.append((int(m.group(1)), m.group(2), m.group(3), m.group(4)))
    return rows


def c_string(text):
    # Octal escapes end after three digits, so no following letter is
    # swallowed (as a hexadecimal escape would).
    out = []
    for byte in text.encode("utf-8"):
        if byte < 0x80 and chr(byte) not in '"\\':
            out.append(chr(byte))
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def tables_text(languages, countries):
    lines = [
        "// Generated by tools/gen_locale_tables.py; do not edit.",
        "// Languages: {code, native name or empty, English name, id}, in table order.",
        "// Countries: {two-letter code, three-letter code, id, COUNTRY_ constant suffix}, in table order.",
        "",
        "static const qvOsLanguageRow kLanguageRows[%d] = {" % len(languages),
    ]
    for ident, code, native, english in languages:
        lines.append("    {%s, %s, %s, %d}," % (c_string(code), c_string(native) if native else '""',
                                             c_string(english), ident))
    lines.append("};")
    lines.append("")
    lines.append("static const qvOsCountryRow kCountryRows[%d] = {" % len(countries))
    for ident, code2, code3, suffix in countries:
        lines.append("    {%s, %s, %d, %s}," % (c_string(code2), c_string(code3), ident, c_string(suffix)))
    lines.append("};")
    return "\n".join(lines) + "\n"


def constants_text(languages, countries):
    # A country with two codes has two rows of one constant.
    language_names = {ident: "LANGUAGE_" + english.upper() for ident, _, _, english in languages}
    language_names[LANGUAGE_UNKNOWN] = "LANGUAGE_UNKNOWN"
    country_names = {ident: "COUNTRY_" + suffix for ident, _, _, suffix in countries}
    country_names[COUNTRY_UNKNOWN] = "COUNTRY_UNKNOWN"
    lines = [
        "// Generated by tools/gen_locale_tables.py; do not edit.",
        "// The LANGUAGE_ constants, then the COUNTRY_ constants, each in number order.",
        "",
        "constexpr qvConstantEntry kLocaleConstants[%d] = {" % (len(language_names) + len(country_names)),
    ]
    for names in (language_names, country_names):
        for ident in sorted(names):
            lines.append('    {"%s", nullptr, %d},' % (names[ident], ident))
    lines.append("};")
    return "\n".join(lines) + "\n"


def write(path, text):
    with open(path, "w", encoding="ascii") as out:
        out.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", help="write both outputs into this directory")
    args = parser.parse_args()
    languages = parse_languages()
    countries = parse_countries()
    if len(languages) != LANGUAGE_COUNT or len(countries) != COUNTRY_COUNT:
        sys.exit("row counts %d and %d" % (len(languages), len(countries)))
    if sorted(r[0] for r in languages) != sorted(set(r[0] for r in languages)):
        sys.exit("duplicate language id")
    outputs = {TABLES_OUTPUT: tables_text(languages, countries), CONSTANTS_OUTPUT: constants_text(languages, countries)}
    for relative, text in outputs.items():
        path = os.path.join(args.out, os.path.basename(relative)) if args.out else os.path.join(ROOT, relative)
        write(path, text)


if __name__ == "__main__":
    main()
