// An update server on 127.0.0.1 for the end-to-end tests: it serves what
// scripts/pack-release makes of a program, signed with a throwaway minisign
// key, and can hold the package back until the test lets it go.
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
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
}

const packRelease = resolve(import.meta.dirname, "../scripts/pack-release");

export class ReleaseServer {
  checks = 0;
  downloads = 0;
  private held: Promise<void> = Promise.resolve();
  private release = () => {};

  private constructor(
    private readonly server: Server,
    readonly endpoint: string,
  ) {}

  // Packs and signs the program with the project's own release tooling, and serves it.
  static async start(dir: string, release: Release): Promise<ReleaseServer> {
    let self: ReleaseServer;
    let manifest: { version: string; platforms: Record<string, { url: string }> };
    let packageName = "";
    let bytes = Buffer.alloc(0);
    const server = createServer(async (request, response) => {
      if (request.url?.startsWith("/check/")) {
        self.checks += 1;
        response.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify(manifest));
      } else if (request.url === `/download/${packageName}`) {
        self.downloads += 1;
        await self.held;
        response.writeHead(200, { "content-type": "application/octet-stream" }).end(bytes);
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
    if (release.notes !== undefined) {
      writeFileSync(join(dir, "NOTES.md"), release.notes);
      args.push("--notes", join(dir, "NOTES.md"));
    }
    execFileSync(packRelease, args, { stdio: "ignore" });
    // A signed comment naming another version is an older package passed off as this one.
    manifest = { ...JSON.parse(readFileSync(join(out, "latest.json"), "utf8")), version: release.version };
    packageName = basename(Object.values(manifest.platforms)[0]!.url);
    bytes = release.tampered
      ? gzipSync(Buffer.concat([release.program, Buffer.from("\n# changed\n")]))
      : readFileSync(join(out, packageName));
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
