<?xml version="1.0"?>
<!-- SPDX-License-Identifier: MIT -->
<!-- Turns the reference manual, XIncludes resolved, into the input of the
     man pages. A man page links nowhere, so every link becomes its text; the
     summary tables repeat what the synopsis shows; parameter tables become
     lists, which read better in a terminal than a three-column table. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:variable name="version" select="/book/bookinfo/productnumber"/>
  <!-- The date in the footer, in ISO form. -->
  <xsl:param name="date"/>
  <xsl:variable name="manual">xml-tag</xsl:variable>

  <xsl:template match="@*|node()">
    <xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy>
  </xsl:template>

  <xsl:template match="link">
    <xsl:apply-templates/>
  </xsl:template>

  <xsl:template match="refsect1[@role='functions_proto' or @role='other_proto']"/>

  <!-- The overview's macros: under "Functions" a reader would look for the
       five functions, which the overview lists in its description. -->
  <xsl:template match="refsect1[@id='xml-tag-xml-tag.functions_details']/title">
    <title>Version check</title>
  </xsl:template>
  <xsl:template match="refsect1[@id='xml-tag-xml-tag.other_details']/title">
    <title>Version numbers</title>
  </xsl:template>

  <!-- Every man page names its authors. -->
  <xsl:template match="bookinfo">
    <xsl:copy>
      <xsl:apply-templates select="@*|node()"/>
      <authorgroup><corpauthor>The xml-tag authors</corpauthor></authorgroup>
    </xsl:copy>
  </xsl:template>

  <xsl:template match="refentry">
    <xsl:copy>
      <xsl:apply-templates select="@*"/>
      <refentryinfo><date><xsl:value-of select="$date"/></date></refentryinfo>
      <xsl:apply-templates select="node()"/>
    </xsl:copy>
  </xsl:template>

  <xsl:template match="refmiscinfo">
    <refmiscinfo class="source">xml-tag</refmiscinfo>
    <refmiscinfo class="version"><xsl:value-of select="$version"/></refmiscinfo>
    <refmiscinfo class="manual"><xsl:value-of select="$manual"/></refmiscinfo>
  </xsl:template>

  <!-- A function's page, laid out as man-pages(7) has it: SYNOPSIS (the
       include, the prototype and the compile line), DESCRIPTION (the
       function's and its parameters'), RETURN VALUE, ERRORS (the misuse
       GLib reports), VERSIONS, EXAMPLES and SEE ALSO. The compile line,
       the errors and the example are the HTML page's
       (function-pages.xsl). -->

  <!-- Every page's includes, and a function's prototype, are its SYNOPSIS. -->
  <xsl:template match="refsect1[substring-after(@id, '.') = 'includes']">
    <xsl:variable name="function" select="../refsect1[@role='details']/refsect2[@role='function']"/>
    <refsynopsisdiv>
      <title>Synopsis</title>
      <synopsis format="linespecific"><xsl:text>#include &lt;xml_tag.h&gt;</xsl:text><xsl:if test="$function"><xsl:text>&#10;&#10;</xsl:text><xsl:apply-templates select="$function/programlisting/node()"/></xsl:if></synopsis>
      <xsl:apply-templates select="para[@role='compile']"/>
    </refsynopsisdiv>
  </xsl:template>

  <xsl:template match="refentry[.//refsect2[@role='function']]/refsect1[@role='desc']">
    <xsl:variable name="function" select="../refsect1[@role='details']/refsect2[@role='function']"/>
    <xsl:copy>
      <xsl:apply-templates select="@*|node()"/>
      <xsl:apply-templates select="$function/para[not(@role)]|$function/refsect3[@role='parameters']"/>
    </xsl:copy>
  </xsl:template>

  <xsl:template match="refentry[.//refsect2[@role='function']]/refsect1[@role='details']">
    <xsl:variable name="function" select="refsect2[@role='function']"/>
    <xsl:variable name="name" select="../refnamediv/refname"/>
    <xsl:if test="$function/refsect3[@role='returns']">
      <refsect1 id="{../@id}.return-value">
        <title>Return value</title>
        <xsl:apply-templates select="$function/refsect3[@role='returns']/node()[not(self::title)]"/>
      </refsect1>
    </xsl:if>
    <refsect1 id="{../@id}.errors">
      <xsl:apply-templates select="$function/refsect3[@role='errors']/node()"/>
    </refsect1>
    <xsl:if test="$function/para[@role='since']">
      <refsect1 id="{../@id}.versions">
        <title>Versions</title>
        <para><function><xsl:value-of select="$name"/>()</function> first appeared in
        xml-tag <xsl:value-of select="substring-after($function/para[@role='since'], 'Since: ')"/>.</para>
      </refsect1>
    </xsl:if>
    <refsect1 id="{../@id}.examples">
      <title>Examples</title>
      <xsl:apply-templates select="$function/refsect3[@role='example']/node()[not(self::title)]"/>
    </refsect1>
  </xsl:template>

  <xsl:template match="informaltable[@role='parameters_table']">
    <variablelist>
      <xsl:for-each select=".//row">
        <varlistentry>
          <term>
            <parameter><xsl:value-of select="entry[@role='parameter_name']"/></parameter>
            <xsl:if test="normalize-space(entry[@role='parameter_annotations']) != ''">
              <xsl:text> </xsl:text>
              <xsl:apply-templates select="entry[@role='parameter_annotations']/node()"/>
            </xsl:if>
          </term>
          <listitem>
            <xsl:apply-templates select="entry[@role='parameter_description']/node()"/>
          </listitem>
        </varlistentry>
      </xsl:for-each>
    </variablelist>
  </xsl:template>
</xsl:stylesheet>
