// An update server on 127.0.0.1 for the end-to-end tests: it serves what
// scripts/pack-release makes of a program (and, when asked, of a Debian
// package beside it), signed with a throwaway minisign key, and can hold the
// packages back until the test lets them go.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { basename, join, resolve } from "node:path";
import { gzipSync } from "node:zlib";

export interface KeyPair {
  publicKeyFile: string;
  secretKeyFile: string;
}

// A key without a password, made for one test.
export function makeKeyPair(dir: string, name: string): KeyPair {
  const pair = { publicKeyFile: join(dir, `${name}.pub`), secretKeyFile: join(dir, `${name}.key`) };
  execFileSync("minisign", ["-G", "-W", "-p", pair.publicKeyFile, "-s", pair.secretKeyFile], { stdio: "ignore" });
  return pair;
}

// The setting the app reads its key from: base64 of the public-key file.
export const keySetting = (pair: KeyPair) => readFileSync(pair.publicKeyFile).toString("base64");

export interface Release {
  version: string;
  notes?: string;
  program: Buffer;
  key: KeyPair;
  // The version named in the signed comment, when it is to differ from `version`.
  signedVersion?: string;
  // Bytes changed after signing.
  tampered?: boolean;
  // Publish a Debian package of the release beside the program.
  deb?: boolean;
}

// A Debian package that holds nothing but its control file, made by dpkg-deb.
function makeDeb(dir: string, version: string): string {
  const tree = join(dir, "deb");
  mkdirSync(join(tree, "DEBIAN"), { recursive: true });
  writeFileSync(
    join(tree, "DEBIAN/control"),
    `Package: kestrum\nVersion: ${version}\nArchitecture: amd64\nMaintainer: Kestrum developers <support@kestrum.dev>\nDescription: test release\n`,
  );
  const deb = join(dir, "kestrum-test.deb");
  execFileSync("dpkg-deb", ["--root-owner-group", "--build", tree, deb], { stdio: "ignore" });
  return deb;
}

const packRelease = resolve(import.meta.dirname, "../scripts/pack-release");

export class ReleaseServer {
  checks = 0;
  downloads = 0;
  // The paths of the packages fetched, in order.
  downloaded: string[] = [];
  private held: Promise<void> = Promise.resolve();
  private release = () => {};

  private constructor(
    private readonly server: Server,
    readonly endpoint: string,
  ) {}

  // Packs and signs the program with the project's own release tooling, and serves it.
  static async start(dir: string, release: Release): Promise<ReleaseServer> {
    let self: ReleaseServer;
    let manifest: { version: string; platforms: Record<string, { url: string; deb?: { url: string } }> };
    const served = new Map<string, Buffer>();
    const server = createServer(async (request, response) => {
      if (request.url?.startsWith("/check/")) {
        self.checks += 1;
        response.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify(manifest));
      } else if (request.url && served.has(request.url)) {
        self.downloads += 1;
        self.downloaded.push(request.url);
        await self.held;
        response.writeHead(200, { "content-type": "application/octet-stream" }).end(served.get(request.url));
      } else {
        response.writeHead(404).end();
      }
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    const address = server.address();
    const port = typeof address === "object" && address ? address.port : 0;
    self = new ReleaseServer(server, `http://127.0.0.1:${port}`);

    const program = join(dir, "program");
    writeFileSync(program, release.program);
    const out = join(dir, "release");
    const args = ["--executable", program, "--version", release.signedVersion ?? release.version];
    args.push("--key", release.key.secretKeyFile, "--base-url", `${self.endpoint}/download`, "--out", out);
    if (release.deb) args.push("--deb", makeDeb(dir, release.signedVersion ?? release.version));
    if (release.notes !== undefined) {
      writeFileSync(join(dir, "NOTES.md"), release.notes);
      args.push("--notes", join(dir, "NOTES.md"));
    }
    execFileSync(packRelease, args, { stdio: "ignore" });
    // A signed comment naming another version is an older package passed off as this one.
    manifest = { ...JSON.parse(readFileSync(join(out, "latest.json"), "utf8")), version: release.version };
    const entry = Object.values(manifest.platforms)[0]!;
    const packageName = basename(entry.url);
    served.set(
      `/download/${packageName}`,
      release.tampered
        ? gzipSync(Buffer.concat([release.program, Buffer.from("\n# changed\n")]))
        : readFileSync(join(out, packageName)),
    );
    if (entry.deb) {
      const debName = basename(entry.deb.url);
      const deb = readFileSync(join(out, debName));
      served.set(`/download/${debName}`, release.tampered ? Buffer.concat([deb, Buffer.from("changed")]) : deb);
    }
    return self;
  }

  // The app's endpoint setting; the app fills in target, architecture and version.
  get endpointSetting(): string {
    return `${this.endpoint}/check/{{target}}/{{arch}}/{{current_version}}`;
  }

  // Package requests wait until `letGo`.
  hold(): void {
    this.held = new Promise((done) => (this.release = done));
  }

  letGo(): void {
    this.release();
  }

  close(): Promise<void> {
    this.letGo();
    this.server.closeAllConnections();
    return new Promise((done) => this.server.close(() => done()));
  }
}
