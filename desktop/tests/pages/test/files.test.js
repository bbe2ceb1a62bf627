// The page files as stored, and the logo and bundle icons made from the drawing.
"use strict";

const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { SRC } = require("./support/browser");

const ROOT = path.resolve(SRC, "..");
const ICONS = path.join(ROOT, "desktop", "icons");
const read = (file) => fs.readFileSync(file);

describe("page files", () => {
  for (const name of ["index.html", "offline.js", "downloads.js"]) {
    it(`${name} is UTF-8 with CRLF line ends and build-time placeholders`, () => {
      const text = read(path.join(SRC, name)).toString("utf8");
      assert.ok(!text.includes("\uFFFD"), "valid UTF-8");
      assert.equal(text.replaceAll("\r\n", "").search(/[\r\n]/), -1, "every line ends in CRLF");
      assert.ok(text.endsWith("\r\n"));
      // Written in when the program is built, never spelled out here.
      assert.doesNotMatch(text, /Tavro|tavro\.(example|test)/);
      assert.doesNotMatch(text.replace(/@TAVRO_(SERVICE_HOST|PRODUCT_NAME)@/g, ""), /@TAVRO_/);
    });
  }

  it("name the service host and the product where they are used", () => {
    const count = (name, placeholder) => read(path.join(SRC, name)).toString("utf8").split(placeholder).length - 1;
    assert.equal(count("index.html", "@TAVRO_SERVICE_HOST@"), 1);
    assert.equal(count("index.html", "@TAVRO_PRODUCT_NAME@"), 2);
    assert.equal(count("offline.js", "@TAVRO_SERVICE_HOST@"), 3);
    assert.equal(count("offline.js", "@TAVRO_PRODUCT_NAME@"), 4);
    assert.equal(count("downloads.js", "@TAVRO_"), 0);
  });
});

function pngHeader(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], "PNG signature");
  assert.equal(bytes.toString("latin1", 12, 16), "IHDR");
  return {
    width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20),
    depth: bytes[24], colour: bytes[25], interlace: bytes[28],
  };
}

const RGBA = (size) => ({ width: size, height: size, depth: 8, colour: 6, interlace: 0 });

describe("logo and icons", () => {
  const logo = read(path.join(SRC, "logo.png"));

  it("the logo is a 256 x 256 RGBA PNG, and the 256-pixel icon", () => {
    assert.deepEqual(pngHeader(logo), RGBA(256));
    assert.ok(read(path.join(ICONS, "128x128@2x.png")).equals(logo));
  });

  for (const [name, size] of [["32x32.png", 32], ["128x128.png", 128]]) {
    it(`${name} is ${size} x ${size} RGBA`, () => {
      assert.deepEqual(pngHeader(read(path.join(ICONS, name))), RGBA(size));
    });
  }

  it("icon.ico holds six PNG images from 16 to 256 pixels", () => {
    const ico = read(path.join(ICONS, "icon.ico"));
    assert.deepEqual([ico.readUInt16LE(0), ico.readUInt16LE(2), ico.readUInt16LE(4)], [0, 1, 6]);
    const sizes = [];
    let end = 6 + 16 * 6;
    for (let i = 0; i < 6; i++) {
      const entry = 6 + 16 * i;
      const side = ico[entry] || 256;
      assert.equal(ico[entry + 1] || 256, side);
      assert.deepEqual([ico[entry + 2], ico[entry + 3], ico.readUInt16LE(entry + 4), ico.readUInt16LE(entry + 6)], [0, 0, 1, 32]);
      const length = ico.readUInt32LE(entry + 8);
      const offset = ico.readUInt32LE(entry + 12);
      assert.equal(offset, end, "images follow one another");
      const image = ico.subarray(offset, offset + length);
      assert.deepEqual(pngHeader(image), RGBA(side));
      if (side === 256) assert.ok(image.equals(logo), "the 256-pixel image is the logo");
      sizes.push(side);
      end = offset + length;
    }
    assert.equal(end, ico.length);
    assert.deepEqual(sizes, [16, 32, 48, 64, 128, 256]);
  });

  it("icon.icns is a container of PNG entries", () => {
    const icns = read(path.join(ICONS, "icon.icns"));
    assert.equal(icns.toString("latin1", 0, 4), "icns");
    assert.equal(icns.readUInt32BE(4), icns.length);
    const entries = {};
    for (let at = 8; at < icns.length;) {
      const length = icns.readUInt32BE(at + 4);
      assert.ok(length > 8 && at + length <= icns.length);
      entries[icns.toString("latin1", at, at + 4)] = icns.subarray(at + 8, at + length);
      at += length;
    }
    assert.deepEqual(Object.keys(entries), ["ic07", "ic08"]);
    assert.deepEqual(pngHeader(entries.ic07), RGBA(128));
    assert.ok(entries.ic08.equals(logo));
  });

  it("are what the drawing makes", () => {
    // Exits non-zero, naming the files, when a committed output is stale.
    execFileSync("python3", [path.join(ROOT, "desktop", "tools", "make_icons.py"), "--check"], { stdio: "pipe" });
  });
});
