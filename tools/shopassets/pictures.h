// Pictures drawn at build time for the program folder: the layout chooser's
// preview of the layout "Standard" and the pictures of the demo shop. Shapes
// only (no text), so no fonts and no display are needed.
#pragma once

#include <QColor>
#include <QByteArray>
#include <QImage>

// A small picture of the layout "Standard" as the chooser shows it.
QImage DrawLayoutPreview(int width = 320, int height = 240);

// The motifs of the demo pictures.
enum class TMotif { Cup, Shirt, Ball, Lamp, Book, Plant, Box, Star };

// A product picture: the motif in the colour on a light background. variant
// changes the arrangement a little, so further pictures of one article differ.
QImage DrawArticlePicture(TMotif motif, QColor colour, int width, int height, int variant = 0);

// A small attribute picture (a seal with a symbol), number 0..n picks the symbol.
QImage DrawAttributePicture(int number, QColor colour, int size = 48);

// The shop's logo: the company's initial shape in the colour.
QImage DrawLogo(QColor colour, int width, int height);

// Picture file bytes: JPEG (quality 85), Windows BMP, and GIF (a plain encoder:
// 256-colour palette, LZW restarted often enough to keep codes 9 bits wide).
QByteArray EncodeJpeg(const QImage& img);
QByteArray EncodeBmp(const QImage& img);
QByteArray EncodeGif(const QImage& img);
