#pragma once
// Sorting and combining FITS header cards: which cards describe how the data are stored,
// the observation cards a primary header passes on to the image of an extension, and the
// image header of a tile-compressed image rebuilt from the header of its table.

#include <string>
#include <vector>

namespace fits_cards {

/// The keyword of an 80-character card (columns 1 to 8) without trailing spaces.
std::string Keyword(const std::string& card);

/// Whether `card` describes how an HDU's data are stored rather than what they show:
/// SIMPLE, XTENSION, BITPIX, NAXISn, EXTEND, PCOUNT, GCOUNT and the other structural and
/// table keywords, BZERO, BSCALE, BLANK, DATAMIN, DATAMAX, the tile-compression keywords,
/// CHECKSUM, DATASUM, INHERIT and cfitsio's two COMMENT cards on the FITS standard. A file
/// written with other data states these for itself.
bool DescribesStorage(const std::string& card);

/// The header of an image read from an extension with the observation cards of the
/// primary header `primary` added (OBJECT, TELESCOP, DATE-OBS, EXPTIME, ...): every card
/// that neither describes storage (DescribesStorage), nor counts or names HDUs (NEXTEND,
/// EXTNAME, EXTVER, ...), nor is already there. A keyword the extension has keeps the
/// extension's card (with the CONTINUE cards of a long string); a COMMENT, HISTORY or blank
/// card is left out only when the very same card is in the extension. The primary's cards
/// come after the extension's leading structural cards (XTENSION ... GCOUNT), in their own
/// order, and before the rest. An extension that says INHERIT = F gets none of them.
std::vector<std::string> WithPrimaryCards(const std::vector<std::string>& extension,
                                          const std::vector<std::string>& primary);

/// The header of the image a tile-compressed table holds, rebuilt from the table's header
/// `table`: SIMPLE = T (or XTENSION from ZTENSION), BITPIX from ZBITPIX, NAXIS and NAXISn
/// from ZNAXIS and ZNAXISn, PCOUNT and GCOUNT (from ZPCOUNT and ZGCOUNT, else 0 and 1) after
/// XTENSION, EXTEND from ZEXTEND after SIMPLE, then every other card in table order except
/// the table's structure, column and compression keywords, its checksums and the
/// EXTNAME 'COMPRESSED_IMAGE' that only names the table. Each translated card keeps the
/// value and comment of its Z card; the Z cards may stand anywhere in `table`. Empty when
/// `table` has no ZBITPIX, ZNAXIS or ZNAXISn for each of the ZNAXIS axes.
std::vector<std::string> ImageHeaderOfCompressedTable(const std::vector<std::string>& table);

}  // namespace fits_cards
