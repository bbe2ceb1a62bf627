#!/usr/bin/env python3
"""Reads the resources back from a built executable and checks them: the icon
group 32512 with its six images, the version block and the manifest, all in
language 1033 and nothing else."""

import argparse
import pathlib
import struct
import sys
import unittest
import xml.etree.ElementTree as ElementTree

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ENGLISH_US = 1033
SIZES = (16, 32, 48, 64, 128, 256)
ASM = "{urn:schemas-microsoft-com:asm.v1}"

ARGS = None


def resources(pe):
    """{type: {id: {language: bytes}}} of the executable."""
    table = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for entry in kind.directory.entries:
            for language in entry.directory.entries:
                data = language.data.struct
                blob = pe.get_data(data.OffsetToData, data.Size)
                table.setdefault(kind.id, {}).setdefault(entry.id, {})[language.id] = blob
    return table


def png_header(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG image"
    return struct.unpack(">IIBB", data[16:26])


class Resources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(str(ARGS.exe))
        cls.table = resources(cls.pe)

    def single(self, kind, ident):
        self.assertIn(kind, self.table)
        self.assertIn(ident, self.table[kind])
        languages = self.table[kind][ident]
        self.assertEqual(list(languages), [ENGLISH_US])
        return languages[ENGLISH_US]

    def test_only_the_icon_version_and_manifest_resources(self):
        self.assertEqual(sorted(self.table), [RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST])
        self.assertEqual(sorted(self.table[RT_GROUP_ICON]), [32512])
        self.assertEqual(sorted(self.table[RT_ICON]), [1, 2, 3, 4, 5, 6])
        self.assertEqual(sorted(self.table[RT_VERSION]), [1])
        self.assertEqual(sorted(self.table[RT_MANIFEST]), [1])

    def test_icon_group_lists_six_32_bit_images(self):
        group = self.single(RT_GROUP_ICON, 32512)
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        self.assertEqual(len(group), 6 + 14 * count)
        for index, size in enumerate(SIZES):
            width, height, colours, zero, planes, bits, length, ident = struct.unpack_from(
                "<BBBBHHIH", group, 6 + 14 * index)
            with self.subTest(size=size):
                self.assertEqual((width, height), (size % 256, size % 256))
                self.assertEqual((colours, zero, planes, bits), (0, 0, 1, 32))
                self.assertEqual(ident, index + 1)
                self.assertEqual(length, len(self.single(RT_ICON, ident)))

    def test_icon_images_are_rgba_pngs_and_the_largest_is_the_logo(self):
        for index, size in enumerate(SIZES):
            image = self.single(RT_ICON, index + 1)
            with self.subTest(size=size):
                self.assertEqual(png_header(image), (size, size, 8, 6))
                if size == 256:
                    self.assertEqual(image, ARGS.logo.read_bytes())
                else:
                    self.assertEqual(image, (ARGS.icons / f"icon-{size}.png").read_bytes())

    def test_version_block(self):
        self.single(RT_VERSION, 1)
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        major, minor, patch = (int(part) for part in ARGS.version.split("."))
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), ((major << 16) | minor, patch << 16))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), ((major << 16) | minor, patch << 16))
        self.assertEqual(fixed.FileFlagsMask, 0x3F)
        self.assertEqual(fixed.FileFlags, 0)
        self.assertEqual(fixed.FileOS, 0x00040004)
        self.assertEqual(fixed.FileType, 1)
        self.assertEqual(fixed.FileSubtype, 0)
        self.assertEqual((fixed.FileDateMS, fixed.FileDateLS), (0, 0))

        string_tables, translations = [], []
        for info in self.pe.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                string_tables.extend(info.StringTable)
            elif info.Key == b"VarFileInfo":
                for var in info.Var:
                    translations.append(var.entry)
        self.assertEqual([table.LangID for table in string_tables], [b"000004b0"])
        self.assertEqual(list(string_tables[0].entries.items()), [
            (b"CompanyName", b"tavro"),
            (b"FileDescription", ARGS.product_name.encode()),
            (b"FileVersion", ARGS.version.encode()),
            (b"ProductName", ARGS.product_name.encode()),
            (b"ProductVersion", ARGS.version.encode()),
        ])
        self.assertEqual(translations, [{b"Translation": "0x0000 0x04b0"}])

    def test_manifest_only_depends_on_common_controls_6(self):
        root = ElementTree.fromstring(self.single(RT_MANIFEST, 1))
        self.assertEqual(root.tag, ASM + "assembly")
        self.assertEqual(root.attrib, {"manifestVersion": "1.0"})
        self.assertEqual([child.tag for child in root], [ASM + "dependency"])
        dependent = list(root[0])
        self.assertEqual([child.tag for child in dependent], [ASM + "dependentAssembly"])
        identity = list(dependent[0])
        self.assertEqual([child.tag for child in identity], [ASM + "assemblyIdentity"])
        self.assertEqual(identity[0].attrib, {
            "type": "win32",
            "name": "Microsoft.Windows.Common-Controls",
            "version": "6.0.0.0",
            "processorArchitecture": "*",
            "publicKeyToken": "6595b64144ccf1df",
            "language": "*",
        })
        self.assertEqual(list(identity[0]), [])

    def test_gui_subsystem(self):
        if not ARGS.gui:
            self.skipTest("only the program itself is checked for the GUI subsystem")
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem, pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--exe", type=pathlib.Path, required=True)
    parser.add_argument("--logo", type=pathlib.Path, required=True)
    parser.add_argument("--icons", type=pathlib.Path, required=True, help="folder of the smaller icon images")
    parser.add_argument("--product-name", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--gui", action="store_true", help="the executable must be a GUI program")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
