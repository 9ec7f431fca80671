-- Elisa's database at version 17, as KDE/elisa src/databaseinterface.cpp leaves a new file:
-- createDatabaseV9, then the upgrades to V17, whose rebuilt tables keep the names they were
-- renamed to (upgradeDatabaseV12, V13, V15), and the marker table DatabaseVersionV15 that is
-- never dropped. One built-in radio stands for the eighteen it adds.

CREATE TABLE `DatabaseVersion` (`Version` INTEGER PRIMARY KEY NOT NULL default 0);
INSERT INTO `DatabaseVersion` (`Version`) VALUES (17);
CREATE TABLE `DatabaseVersionV15` (`Version` INTEGER PRIMARY KEY NOT NULL);

CREATE TABLE `DiscoverSource` (`ID` INTEGER PRIMARY KEY NOT NULL,
`Name` VARCHAR(55) NOT NULL,
UNIQUE (`Name`));
CREATE TABLE `Artists` (`ID` INTEGER PRIMARY KEY NOT NULL,
`Name` VARCHAR(55) NOT NULL,
UNIQUE (`Name`));
CREATE TABLE `Composer` (`ID` INTEGER PRIMARY KEY NOT NULL,
`Name` VARCHAR(55) NOT NULL,
UNIQUE (`Name`));
CREATE TABLE `Genre` (`ID` INTEGER PRIMARY KEY NOT NULL,
`Name` VARCHAR(85) NOT NULL,
UNIQUE (`Name`));
CREATE TABLE `Lyricist` (`ID` INTEGER PRIMARY KEY NOT NULL,
`Name` VARCHAR(55) NOT NULL,
UNIQUE (`Name`));

CREATE TABLE `NewAlbums` (
`ID` INTEGER PRIMARY KEY NOT NULL,
`Title` VARCHAR(55) NOT NULL,
`ArtistName` VARCHAR(55),
`AlbumPath` VARCHAR(255) NOT NULL,
`CoverFileName` VARCHAR(255) NOT NULL,
UNIQUE (`Title`, `ArtistName`, `AlbumPath`),
CONSTRAINT fk_artists FOREIGN KEY (`ArtistName`) REFERENCES `Artists`(`Name`)
ON DELETE CASCADE);
ALTER TABLE `NewAlbums` RENAME TO `Albums`;

CREATE TABLE `NewTracksData` (
`FileName` VARCHAR(255) NOT NULL,
`FileModifiedTime` DATETIME NOT NULL,
`ImportDate` INTEGER NOT NULL,
`FirstPlayDate` INTEGER,
`LastPlayDate` INTEGER,
`PlayCounter` INTEGER NOT NULL,
PRIMARY KEY (`FileName`));
ALTER TABLE `NewTracksData` RENAME TO `TracksData`;

CREATE TABLE `NewTracks` (
`ID` INTEGER PRIMARY KEY AUTOINCREMENT,
`FileName` VARCHAR(255) NOT NULL,
`Priority` INTEGER NOT NULL,
`Title` VARCHAR(85) NOT NULL,
`ArtistName` VARCHAR(55),
`AlbumTitle` VARCHAR(55),
`AlbumArtistName` VARCHAR(55),
`AlbumPath` VARCHAR(255),
`TrackNumber` INTEGER,
`DiscNumber` INTEGER,
`Duration` INTEGER NOT NULL,
`Rating` INTEGER NOT NULL DEFAULT 0,
`Genre` VARCHAR(55),
`Composer` VARCHAR(55),
`Lyricist` VARCHAR(55),
`Comment` VARCHAR(255),
`Year` INTEGER,
`Channels` INTEGER,
`BitRate` INTEGER,
`SampleRate` INTEGER,
`HasEmbeddedCover` BOOLEAN NOT NULL,
UNIQUE (
`FileName`
),
UNIQUE (
`Priority`, `Title`, `ArtistName`,
`AlbumTitle`, `AlbumArtistName`, `AlbumPath`,
`TrackNumber`, `DiscNumber`
),
CONSTRAINT fk_fileName FOREIGN KEY (`FileName`)
REFERENCES `TracksData`(`FileName`) ON DELETE CASCADE,
CONSTRAINT fk_artist FOREIGN KEY (`ArtistName`) REFERENCES `Artists`(`Name`),
CONSTRAINT fk_tracks_composer FOREIGN KEY (`Composer`) REFERENCES `Composer`(`Name`),
CONSTRAINT fk_tracks_lyricist FOREIGN KEY (`Lyricist`) REFERENCES `Lyricist`(`Name`),
CONSTRAINT fk_tracks_genre FOREIGN KEY (`Genre`) REFERENCES `Genre`(`Name`),
CONSTRAINT fk_tracks_album FOREIGN KEY (
`AlbumTitle`, `AlbumArtistName`, `AlbumPath`)
REFERENCES `Albums`(`Title`, `ArtistName`, `AlbumPath`));
ALTER TABLE `NewTracks` RENAME TO `Tracks`;

CREATE TABLE `RadiosNew` (
`ID` INTEGER PRIMARY KEY AUTOINCREMENT,
`HttpAddress` VARCHAR(255) NOT NULL,
`ImageAddress` VARCHAR(255) NOT NULL,
`Title` VARCHAR(85) NOT NULL,
`Rating` INTEGER NOT NULL DEFAULT 0,
`Genre` VARCHAR(55),
`Comment` VARCHAR(255),
UNIQUE (
`HttpAddress`
),
UNIQUE (
`Title`, `HttpAddress`
)
CONSTRAINT fk_tracks_genre FOREIGN KEY (`Genre`) REFERENCES `Genre`(`Name`));
ALTER TABLE `RadiosNew` RENAME TO `Radios`;
INSERT INTO `Radios` (`HttpAddress`, `ImageAddress`, `Title`, `Rating`, `Genre`, `Comment`)
VALUES ('http://classicrock.stream.example/;', 'image://radio.png', 'Classic Rock', 0, NULL, '');
